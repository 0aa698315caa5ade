// Keys the program acts on, named once.
#pragma once

#include <cstdint>

// As get_key gives them: a key with a character is that character alone, a key without one
// its whole key word.
namespace key {
constexpr uint16_t ctrl_a = 0x01;
constexpr uint16_t backspace = 0x08;
constexpr uint16_t tab = 0x09;
constexpr uint16_t ctrl_l = 0x0C;
constexpr uint16_t enter = 0x0D;
constexpr uint16_t ctrl_s = 0x13;
constexpr uint16_t esc = 0x1B;
constexpr uint16_t space = 0x20;
constexpr uint16_t shift_tab = 0x0F00;
constexpr uint16_t f7 = 0x4100;
constexpr uint16_t home = 0x4700;
constexpr uint16_t up = 0x4800;
constexpr uint16_t page_up = 0x4900;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t down = 0x5000;
constexpr uint16_t page_down = 0x5100;
constexpr uint16_t del = 0x5300;
}  // namespace key

// Whole BIOS key words of keys with a character, as read_key gives them.
namespace key_word {
constexpr uint16_t ctrl_break = 0x0000;
constexpr uint16_t esc = 0x011B;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t tab = 0x0F09;
constexpr uint16_t enter = 0x1C0D;
}  // namespace key_word
