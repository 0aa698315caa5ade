// From a BIOS key word back to the key that was pressed, as a resident program hooking the
// keyboard interrupt sees it: its make scan code, with the 0xE0 prefix for the grey copies.
#pragma once

#include <cstdint>
#include <string>

namespace enginehost {

struct PressedKey {
    uint16_t code;  // KeyMap form: make scan code, 0xE0 in the high byte when extended; 0: none
    bool plain;     // pressed without Shift, Ctrl or Alt
};

PressedKey pressed_key(uint16_t key_word);

// The word a key pressed alone gives, as pressed_key reads it back plain: a modifier or a key
// without a character of its own has its scan code and no character.
uint16_t plain_key_word(uint16_t code);

// A KeyMap code's name as setup's panel says it: a US key's own character, or Ctrl, L_Shf,
// R_Shf, Alt, Space, else "key 0xNN".
std::string key_name(uint16_t code);

}  // namespace enginehost
