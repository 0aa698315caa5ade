// The BIOS key word a US keyboard gives for a typed character: scan code in the high byte,
// the character in the low byte.
#pragma once

#include <cstdint>

namespace keyer {

constexpr uint16_t SPACE_KEY_WORD = 0x3920;

// With or without Shift. A character no key gives (above 0x7E, or a control code) arrives as
// it would by Alt and the keypad: scan code 0.
uint16_t key_word_for_char(uint8_t ch);

}  // namespace keyer
