/*
 * Builds two 256-entry tables at compile time from one list of signs, one from character to
 * pattern and one from pattern back to character. The lookups only index these tables, so they
 * hold no changing state and need no call order. Because both directions come from the same list,
 * a sign added or changed there reaches both.
 */
#include "simengine/morse.h"

#include <array>
#include <string_view>

namespace simengine {
namespace {

struct Sign {
    char ch;
    std::string_view elements;
};

// ITU-R M.1677-1 letters, figures and punctuation, with the common extras ! & ; _ $.
constexpr std::array<Sign, 54> signs{{
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},    {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},    {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},      {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},     {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},     {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},   {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},   {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {'.', ".-.-.-"}, {',', "--..--"},  {'?', "..--.."}, {'\'', ".----."},
    {'!', "-.-.--"}, {'/', "-..-."},  {'(', "-.--."},   {')', "-.--.-"}, {'&', ".-..."},
    {':', "---..."}, {';', "-.-.-."}, {'=', "-...-"},   {'+', ".-.-."},  {'-', "-....-"},
    {'_', "..--.-"}, {'"', ".-..-."}, {'$', "...-..-"}, {'@', ".--.-."},
}};

// Each element shifts the end marker up one place: ".-" goes 1, 3, 6. Seven elements bring the
// marker to bit 7; an eighth would push it out of the byte.
constexpr uint8_t encode(std::string_view elements) {
    uint8_t code = MORSE_EMPTY;
    for (char e : elements) code = static_cast<uint8_t>(code << 1 | (e == '.' ? 1 : 0));
    return code;
}

constexpr std::array<uint8_t, 256> make_codes() {
    std::array<uint8_t, 256> codes{};
    for (const Sign& s : signs) {
        static_assert(MORSE_MAX_ELEMENTS == 7);
        codes[static_cast<uint8_t>(s.ch)] = encode(s.elements);
        // Lower case is filled in here only, so a pattern decodes to the capital.
        if (s.ch >= 'A' && s.ch <= 'Z')
            codes[static_cast<uint8_t>(s.ch + ('a' - 'A'))] = encode(s.elements);
    }
    return codes;
}

// Patterns must be unique in the list, since a later sign would overwrite an earlier one. Unfilled
// entries, MORSE_EMPTY's among them, stay 0.
constexpr std::array<uint8_t, 256> make_chars() {
    std::array<uint8_t, 256> chars{};
    for (const Sign& s : signs) chars[encode(s.elements)] = static_cast<uint8_t>(s.ch);
    return chars;
}

constexpr std::array<uint8_t, 256> codes = make_codes();
constexpr std::array<uint8_t, 256> chars = make_chars();

static_assert(encode("..--..") == 115 && encode("-.--.-") == 82, "the codes setup names");

}  // namespace

uint8_t morse_for_char(uint8_t ch) {
    return codes[ch];
}

// A uint8_t index cannot leave the 256 entries, so no range check is needed.
uint8_t char_for_morse(uint8_t code) {
    return chars[code];
}

// The cast drops the high byte: 0x1E41 looks up 0x41, 'A', and gives 6.
uint8_t morse_for_key_word(uint16_t key_word) {
    return morse_for_char(static_cast<uint8_t>(key_word));
}

}  // namespace simengine
