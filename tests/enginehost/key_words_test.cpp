// Morse table and key words: the tables the engine keys and captures by.
#include "enginehost/key_words.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "keyer/morse.h"
#include "support/pc_support.h"

namespace {

TEST(Morse, EveryPatternStandsForOneCharacterAndBack) {
    std::set<uint8_t> seen;
    int characters = 0;
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        const uint8_t code = keyer::morse_for_char(static_cast<uint8_t>(ch));
        if (code == 0) continue;
        const int upper = ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
        EXPECT_EQ(keyer::char_for_morse(code), upper) << "character " << char(ch);
        if (upper == ch) {
            EXPECT_TRUE(seen.insert(code).second) << "pattern of " << char(ch) << " used twice";
            ++characters;
        }
        EXPECT_GE(code, 2) << char(ch);  // at least one element
    }
    EXPECT_EQ(characters, 26 + 10 + 18);
    EXPECT_EQ(keyer::char_for_morse(0), 0);
    EXPECT_EQ(keyer::char_for_morse(1), 0);
}

TEST(KeyWords, GiveTheKeyBehindTheWord) {
    struct Case {
        uint16_t key_word;
        uint16_t code;
        bool plain;
    };
    const Case cases[] = {
        {0x273B, 0x27, true},     // ;
        {0x273A, 0x27, false},    // : is Shift
        {0x2700, 0x27, false},    // Alt-;
        {0x1E61, 0x1E, true},     // a
        {0x1E41, 0x1E, true},     // A, also with Caps Lock
        {0x1E01, 0x1E, false},    // Ctrl-A
        {0x1E00, 0x1E, false},    // Alt-A
        {0x0231, 0x02, true},     // 1
        {0x0221, 0x02, false},    // !
        {0x3920, 0x39, true},     // Space
        {0x1C0D, 0x1C, true},     // Enter
        {0x1C0A, 0x1C, false},    // Ctrl-Enter
        {0x0F09, 0x0F, true},     // Tab
        {0x0F00, 0x0F, false},    // Shift-Tab
        {0x3B00, 0x3B, true},     // F1
        {0x5D00, 0x44, false},    // Shift-F10
        {0x6700, 0x44, false},    // Ctrl-F10
        {0x8600, 0x58, true},     // F12
        {0x8A00, 0x58, false},    // Ctrl-F12
        {0x8300, 0x0D, false},    // Alt-=
        {0x4800, 0x48, true},     // keypad Up
        {0x4838, 0x48, true},     // keypad 8 with Num Lock
        {0x48E0, 0xE048, true},   // grey Up
        {0x1CE0, 0xE01C, true},   // keypad Enter
        {0x7300, 0x4B, false},    // Ctrl-Left
        {0x9D00, 0xE04D, false},  // Alt-grey Right
        {0xA500, 0x0F, false},    // Alt-Tab
        {0x3600, 0x36, true},     // right Shift as a raw word
        {0x0000, 0, false},       // Ctrl-Break
        {0x00E9, 0, false},       // a character typed with Alt on the keypad
    };
    for (const Case& c : cases) {
        const enginehost::PressedKey k = enginehost::pressed_key(c.key_word);
        EXPECT_EQ(k.code, c.code) << support::hex4(c.key_word);
        EXPECT_EQ(k.plain, c.plain) << support::hex4(c.key_word);
    }
}

TEST(KeyWords, APlainWordReadsBackAsItsKeyPressedAlone) {
    std::vector<uint16_t> codes;
    // 0x54..0x56 share their make codes with Shift-F1..F3 in the BIOS's words.
    for (uint16_t c = 0x01; c <= 0x58; ++c) {
        if (c < 0x54 || c > 0x56) codes.push_back(c);
    }
    for (uint16_t c : {0xE01C, 0xE01D, 0xE035, 0xE038, 0xE048, 0xE053}) codes.push_back(c);
    for (uint16_t code : codes) {
        const uint16_t word = enginehost::plain_key_word(code);
        const enginehost::PressedKey k = enginehost::pressed_key(word);
        EXPECT_EQ(k.code, code) << support::hex4(code) << " as " << support::hex4(word);
        EXPECT_TRUE(k.plain) << support::hex4(code) << " as " << support::hex4(word);
    }
    EXPECT_EQ(enginehost::plain_key_word(0x27), 0x273B);  // ';', not ':'
    EXPECT_EQ(enginehost::plain_key_word(0x1E), 0x1E61);  // 'a', not 'A'
}

}  // namespace
