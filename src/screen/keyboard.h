// Keys through the BIOS keyboard service. A key word has the scan code in its high byte and
// the CP437 character (0 for none) in its low byte.
#pragma once

#include <cstdint>

uint16_t peek_key();
uint16_t read_key();
uint16_t get_key();
void flush_keys();
