/*
 * Turns characters, letters, function key numbers and key names into BIOS key words. The character
 * words come from keyer, and the Ctrl and Alt words reuse their scan codes, so a letter's three
 * words stay in step. The result 0 means no such key, except that Break's own word is 0.
 */
#include "pcmodel/keyboard_layout.h"

#include <array>
#include <string>

#include "keyer/key_words.h"

namespace pcmodel {
namespace {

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
    return keyer::key_word_for_char(ch);
}

uint8_t letter_scan_code(uint8_t letter) {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<uint8_t>(letter + ('a' - 'A'));
    if (letter < 'a' || letter > 'z') return 0;
    return static_cast<uint8_t>(key_word_for_char(letter) >> 8);
}

uint16_t ctrl_letter(uint8_t letter) {
    const uint8_t scan = letter_scan_code(letter);
    if (scan == 0) return 0;
    // Setting bit 0x20 folds the case, so 'C' and 'c' both give the low byte 0x63 - 0x61 + 1 = 3.
    return static_cast<uint16_t>(scan << 8 | ((letter | 0x20) - 'a' + 1));
}

uint16_t alt_letter(uint8_t letter) { return static_cast<uint16_t>(letter_scan_code(letter) << 8); }

uint16_t function_key(unsigned n) {
    // Each key adds one to the scan code: F10 is 0x3B00 + 0x0900 = 0x4400. F11 and F12 do not
    // continue this row.
    if (n >= 1 && n <= 10) return static_cast<uint16_t>(key::f1 + ((n - 1) << 8));
    if (n == 11) return key::f11;
    if (n == 12) return key::f12;
    return 0;
}

// Callers must test the returned bool, not the word, because "Break" succeeds with word 0. Names
// are case-sensitive.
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
        // "F0" and "F13" get this far and fail here, with word already set to 0.
        return word != 0;
    }
    return false;
}

}  // namespace pcmodel
