// BIOS key words of a US keyboard: scan code in the high byte, character in the low byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace pcmodel {

namespace key {
constexpr uint16_t ctrl_break = 0x0000;
constexpr uint16_t esc = 0x011B;
constexpr uint16_t backspace = 0x0E08;
constexpr uint16_t tab = 0x0F09;
constexpr uint16_t shift_tab = 0x0F00;
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t space = 0x3920;
constexpr uint16_t f1 = 0x3B00;  // F1..F10 follow in order
constexpr uint16_t f11 = 0x8500;
constexpr uint16_t f12 = 0x8600;
constexpr uint16_t home = 0x4700;
constexpr uint16_t up = 0x4800;
constexpr uint16_t page_up = 0x4900;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;
constexpr uint16_t end = 0x4F00;
constexpr uint16_t down = 0x5000;
constexpr uint16_t page_down = 0x5100;
constexpr uint16_t insert = 0x5200;
constexpr uint16_t del = 0x5300;
}  // namespace key

// The key word of a typed character (with or without Shift). A character no key gives
// (above 0x7E, or a control code) arrives as it would by Alt and the keypad: scan code 0.
uint16_t key_word_for_char(uint8_t ch);
// Make scan code of a letter's key, 'a'..'z' or 'A'..'Z'; 0 for anything else.
uint8_t letter_scan_code(uint8_t letter);
uint16_t ctrl_letter(uint8_t letter);  // Ctrl-A 0x1E01
uint16_t alt_letter(uint8_t letter);   // Alt-X 0x2D00
// Function key n, 1..12.
uint16_t function_key(unsigned n);

// Names of keys without a character of their own, as scripts and help texts write them:
// Enter Esc Tab S-Tab BS Del Ins Home End PgUp PgDn Up Down Left Right Space Break F1..F12.
bool key_word_for_name(std::string_view name, uint16_t& word);

}  // namespace pcmodel
