#include "enginehost/key_words.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "pcmodel/keyboard_layout.h"

namespace enginehost {
namespace {

constexpr uint16_t EXTENDED = 0xE000;
constexpr uint8_t EXTENDED_CHAR = 0xE0;  // the character byte of a grey key's word

// Scan codes the BIOS puts in key words for keys held with a modifier, or for keys newer
// than the 83-key keyboard, with the make code of the key behind them.
struct Translated {
    uint8_t first;
    uint8_t last;
    uint8_t make;  // make code of `first`; the range counts up from it
    bool extended;
    bool plain;
};

constexpr std::array<Translated, 32> translated{{
    {0x54, 0x5D, 0x3B, false, false},  // Shift-F1..F10
    {0x5E, 0x67, 0x3B, false, false},  // Ctrl-F1..F10
    {0x68, 0x71, 0x3B, false, false},  // Alt-F1..F10
    {0x72, 0x72, 0x37, true, false},   // Ctrl-PrtSc
    {0x73, 0x73, 0x4B, false, false},  // Ctrl-Left
    {0x74, 0x74, 0x4D, false, false},  // Ctrl-Right
    {0x75, 0x75, 0x4F, false, false},  // Ctrl-End
    {0x76, 0x76, 0x51, false, false},  // Ctrl-PgDn
    {0x77, 0x77, 0x47, false, false},  // Ctrl-Home
    {0x78, 0x83, 0x02, false, false},  // Alt-1..Alt-=
    {0x84, 0x84, 0x49, false, false},  // Ctrl-PgUp
    {0x85, 0x86, 0x57, false, true},   // F11, F12
    {0x87, 0x88, 0x57, false, false},  // Shift-F11, F12
    {0x89, 0x8A, 0x57, false, false},  // Ctrl-F11, F12
    {0x8B, 0x8C, 0x57, false, false},  // Alt-F11, F12
    {0x8D, 0x8D, 0x48, false, false},  // Ctrl-Up
    {0x8E, 0x8E, 0x4A, false, false},  // Ctrl-keypad -
    {0x8F, 0x8F, 0x4C, false, false},  // Ctrl-keypad 5
    {0x90, 0x90, 0x4E, false, false},  // Ctrl-keypad +
    {0x91, 0x91, 0x50, false, false},  // Ctrl-Down
    {0x92, 0x93, 0x52, false, false},  // Ctrl-Ins, Ctrl-Del
    {0x94, 0x94, 0x0F, false, false},  // Ctrl-Tab
    {0x95, 0x95, 0x35, true, false},   // Ctrl-keypad /
    {0x96, 0x96, 0x37, false, false},  // Ctrl-keypad *
    {0x97, 0x99, 0x47, true, false},   // Alt-Home, Alt-Up, Alt-PgUp (grey)
    {0x9B, 0x9B, 0x4B, true, false},   // Alt-Left
    {0x9D, 0x9D, 0x4D, true, false},   // Alt-Right
    {0x9F, 0xA1, 0x4F, true, false},   // Alt-End, Alt-Down, Alt-PgDn
    {0xA2, 0xA3, 0x52, true, false},   // Alt-Ins, Alt-Del
    {0xA4, 0xA4, 0x35, true, false},   // Alt-keypad /
    {0xA5, 0xA5, 0x0F, false, false},  // Alt-Tab
    {0xA6, 0xA6, 0x1C, true, false},   // Alt-keypad Enter
}};

// Keys whose plain word has a control character: Esc, Backspace, Tab, Enter.
struct ControlKey {
    uint8_t scan;
    uint8_t ch;
};
constexpr std::array<ControlKey, 4> control_keys{
    {{0x01, 0x1B}, {0x0E, 0x08}, {0x0F, 0x09}, {0x1C, 0x0D}}};

constexpr std::string_view shifted_symbols = "!@#$%^&*()_+{}|:\"~<>?";

bool is_character_key(uint8_t scan) {
    return (scan >= 0x02 && scan <= 0x0D) || (scan >= 0x10 && scan <= 0x1B) ||
           (scan >= 0x1E && scan <= 0x29) || (scan >= 0x2B && scan <= 0x35) || scan == 0x39;
}

}  // namespace

PressedKey pressed_key(uint16_t key_word) {
    const auto scan = static_cast<uint8_t>(key_word >> 8);
    const auto ch = static_cast<uint8_t>(key_word);
    if (scan == 0) return {0, false};  // typed on the keypad with Alt, or Ctrl-Break
    for (const Translated& t : translated) {
        if (scan < t.first || scan > t.last) continue;
        const auto make = static_cast<uint16_t>(t.make + (scan - t.first));
        const bool extended = t.extended || ch == EXTENDED_CHAR;
        return {static_cast<uint16_t>(make | (extended ? EXTENDED : 0)), t.plain};
    }
    if (ch == EXTENDED_CHAR) return {static_cast<uint16_t>(EXTENDED | scan), true};
    if (is_character_key(scan)) {
        // Ctrl gives a control code, Alt no character, Shift a shifted symbol. Capitals count
        // as plain, so that Caps Lock does not take a letter key away from the keyer.
        const bool plain = ch >= 0x20 && pcmodel::key_word_for_char(ch) == key_word &&
                           shifted_symbols.find(static_cast<char>(ch)) == std::string_view::npos;
        return {scan, plain};
    }
    for (const ControlKey& k : control_keys) {
        if (k.scan == scan) return {scan, ch == k.ch};
    }
    return {scan, true};
}

uint16_t plain_key_word(uint16_t code) {
    const auto scan = static_cast<uint8_t>(code);
    if ((code & 0xFF00) == EXTENDED) return static_cast<uint16_t>(scan << 8 | EXTENDED_CHAR);
    // F11 and F12 came after the BIOS had given their make codes to Shift-F4 and Shift-F5.
    if (scan == 0x57 || scan == 0x58) return static_cast<uint16_t>((scan + 0x2E) << 8);
    for (unsigned ch = 0x20; ch < 0x7F; ++ch) {
        const uint16_t word = pcmodel::key_word_for_char(static_cast<uint8_t>(ch));
        if (word >> 8 == scan && ch == static_cast<unsigned>(std::tolower(static_cast<int>(ch))) &&
            shifted_symbols.find(static_cast<char>(ch)) == std::string_view::npos) {
            return word;
        }
    }
    for (const ControlKey& k : control_keys) {
        if (k.scan == scan) return static_cast<uint16_t>(scan << 8 | k.ch);
    }
    return static_cast<uint16_t>(scan << 8);
}

std::string key_name(uint16_t code) {
    static const char* const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`",
                                       "\\zxcvbnm,./"};
    static const uint16_t firsts[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r) {
        const std::string_view keys = rows[r];
        if (code >= firsts[r] && code < firsts[r] + keys.size())
            return std::string(1, keys[code - firsts[r]]);
    }
    switch (code) {
        case 0x1D:
            return "Ctrl";
        case 0x2A:
            return "L_Shf";
        case 0x36:
            return "R_Shf";
        case 0x38:
            return "Alt";
        case 0x39:
            return "Space";
        default:
            break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "key 0x%02X", code);
    return text;
}

}  // namespace enginehost
