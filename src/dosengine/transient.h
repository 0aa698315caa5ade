// The loader's code and texts go after the resident part and are freed when the engine stays
// resident. Its code is marked with LOADER, its constant data with LOADER_DATA; a string
// literal in it would land in the resident part, so its texts are LOADER_DATA arrays.
#pragma once

#define LOADER [[gnu::section(".loader.text"), gnu::noinline]]
#define LOADER_DATA [[gnu::section(".loader.rodata")]]
