// The dialog that assigns the dot and dash keys or switches by having the user press them.
#pragma once

#include <cstdint>

void choose_keys(int16_t key);
