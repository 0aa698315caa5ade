// The engine's entry address on the command line: @SSSS:OOOO, each digit a capital letter
// from A (0) to P (15), most significant first.
#pragma once

#include <cstdint>

extern uint16_t engine_segment;
extern uint16_t engine_offset;

// Four letters at the start of text as a word; 0 when any of them is outside A..P.
uint16_t decode_hex_letters(const char* text);
// Takes the address from an argument of the right shape; ignores any other argument.
void scan_engine_argument(const char* argument);
