/*
 * Translates between characters and Morse pattern bytes through one table, built at compile time.
 * Both directions search it from the front, so a character and its pattern stay paired whichever
 * way they are looked up. No pattern in the table is 0, because the end marker bit stays set,
 * which frees 0 to mean that nothing was found.
 */
#include "keyer/morse.h"

namespace keyer {
namespace {

// The marker starts in bit 0 and each element pushes it one place up: ".-" goes 1, 3, 6. Seven
// elements fill the byte, and an eighth would push the marker out.
constexpr uint8_t encode(const char* elements) {
    uint8_t code = MORSE_EMPTY;
    for (; *elements != '\0'; ++elements) {
        code = static_cast<uint8_t>(code << 1 | (*elements == '.' ? 1 : 0));
    }
    return code;
}

// Two bytes a sign: the element strings are spelled out here, but only their codes are kept.
struct Sign {
    char ch;
    uint8_t code;

    constexpr Sign(char c, const char* elements) : ch(c), code(encode(elements)) {}
};

// ITU-R M.1677-1 letters, figures and punctuation, with the common extras ! & ; _ $.
constexpr Sign signs[] = {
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
};

static_assert(encode("..--..") == 115 && encode("-.--.-") == 82, "the codes setup names");

}  // namespace

uint8_t morse_for_char(uint8_t ch) {
    // The table holds capitals, so lower case is folded before the search.
    if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - ('a' - 'A'));
    for (const Sign& s : signs) {
        if (static_cast<uint8_t>(s.ch) == ch) return s.code;
    }
    return 0;
}

uint8_t char_for_morse(uint8_t code) {
    for (const Sign& s : signs) {
        // MORSE_EMPTY matches no entry, so a letter without elements ends in the 0 below.
        if (s.code == code) return static_cast<uint8_t>(s.ch);
    }
    return 0;
}

uint8_t morse_for_key_word(uint16_t key_word) {
    // The cast keeps the low byte, the character, and drops the high one.
    return morse_for_char(static_cast<uint8_t>(key_word));
}

}  // namespace keyer
