// The keyboard: make and break codes from port 60h for the engine, and the BIOS buffer the
// decoded characters go into.
#pragma once

#include <stdint.h>

namespace keyboard {

// Into the BIOS keyboard buffer as if typed; dropped when the buffer is full.
void type(uint16_t key_word);

}  // namespace keyboard
