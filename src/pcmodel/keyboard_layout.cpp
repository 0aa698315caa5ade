/*
 * Turns characters, letters and key names into BIOS key words by searching two constant tables.
 * The letter functions go through key_word_for_char and reuse the high byte of its result, so
 * char_keys is their one source of scan codes. No state is kept between calls.
 */
#include "pcmodel/keyboard_layout.h"

#include <array>
#include <string>

namespace pcmodel {
namespace {

struct CharKey {
    char plain;
    char shifted;
    uint8_t scan;
};

// The character keys of the US layout, by make scan code.
constexpr std::array<CharKey, 48> char_keys{{
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05},
    {'5', '%', 0x06}, {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09},
    {'9', '(', 0x0A}, {'0', ')', 0x0B}, {'-', '_', 0x0C}, {'=', '+', 0x0D},
    {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12}, {'r', 'R', 0x13},
    {'t', 'T', 0x14}, {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19}, {'[', '{', 0x1A}, {']', '}', 0x1B},
    {'a', 'A', 0x1E}, {'s', 'S', 0x1F}, {'d', 'D', 0x20}, {'f', 'F', 0x21},
    {'g', 'G', 0x22}, {'h', 'H', 0x23}, {'j', 'J', 0x24}, {'k', 'K', 0x25},
    {'l', 'L', 0x26}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29},
    {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D}, {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30}, {'n', 'N', 0x31}, {'m', 'M', 0x32},
    {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35}, {' ', ' ', 0x39},
}};

struct NamedKey {
    const char* name;
    uint16_t word;
};

constexpr std::array<NamedKey, 17> named_keys{{
    {"Enter", key::enter}, {"Esc", key::esc},       {"Tab", key::tab},
    {"S-Tab", key::shift_tab}, {"BS", key::backspace}, {"Del", key::del},
    {"Ins", key::insert},  {"Home", key::home},     {"End", key::end},
    {"PgUp", key::page_up}, {"PgDn", key::page_down}, {"Up", key::up},
    {"Down", key::down},   {"Left", key::left},     {"Right", key::right},
    {"Space", key::space}, {"Break", key::ctrl_break},
}};

}  // namespace

uint16_t key_word_for_char(uint8_t ch) {
    for (const CharKey& k : char_keys) {
        // Both characters of a key share its scan code, but the word keeps ch as given: '1' gives
        // 0x0231 and '!' gives 0x0221.
        if (k.plain == static_cast<char>(ch) || k.shifted == static_cast<char>(ch)) {
            return static_cast<uint16_t>(k.scan << 8 | ch);
        }
    }
    return ch;
}

uint8_t letter_scan_code(uint8_t letter) {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<uint8_t>(letter + ('a' - 'A'));
    // Without this test a digit or a sign would find its own key, since key_word_for_char accepts
    // every character in the table.
    if (letter < 'a' || letter > 'z') return 0;
    return static_cast<uint8_t>(key_word_for_char(letter) >> 8);
}

uint16_t ctrl_letter(uint8_t letter) {
    const uint8_t scan = letter_scan_code(letter);
    if (scan == 0) return 0;
    // The OR with 0x20 folds the case, so 'C' and 'c' both count as 3 and give 0x2E03.
    return static_cast<uint16_t>(scan << 8 | ((letter | 0x20) - 'a' + 1));
}

// A non-letter gives 0, which is also the value of key::ctrl_break.
uint16_t alt_letter(uint8_t letter) { return static_cast<uint16_t>(letter_scan_code(letter) << 8); }

uint16_t function_key(unsigned n) {
    // Each step adds one to the scan code, so F10 is 0x3B00 + 0x0900 = 0x4400. F11 and F12 lie
    // outside this run.
    if (n >= 1 && n <= 10) return static_cast<uint16_t>(key::f1 + ((n - 1) << 8));
    if (n == 11) return key::f11;
    if (n == 12) return key::f12;
    return 0;
}

// Success is told by the result and not by the word, because Break is found with word 0. F13
// passes the digit checks, sets word to 0 and returns false.
bool key_word_for_name(std::string_view name, uint16_t& word) {
    for (const NamedKey& k : named_keys) {
        if (name == k.name) {
            word = k.word;
            return true;
        }
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        unsigned n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<unsigned>(c - '0');
        }
        if (std::to_string(n) != name.substr(1)) return false;  // no leading zeros
        word = function_key(n);
        return word != 0;
    }
    return false;
}

}  // namespace pcmodel
