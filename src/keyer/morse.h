// International Morse code as MorseCode bytes: the highest 1 bit ends the pattern, the bits
// below it are the elements (1 dot, 0 dash), the first element highest.
#pragma once

#include <cstdint>

namespace keyer {

constexpr uint8_t MORSE_EMPTY = 1;  // the end marker alone: no element yet
constexpr uint8_t MORSE_MAX_ELEMENTS = 7;

// The pattern of a character (letters in either case); 0 when it has none.
uint8_t morse_for_char(uint8_t ch);
// The character a pattern stands for (letters in upper case); 0 when none does.
uint8_t char_for_morse(uint8_t code);
// The pattern of a BIOS key word by its character byte.
uint8_t morse_for_key_word(uint16_t key_word);

}  // namespace keyer
