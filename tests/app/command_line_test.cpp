#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DecodeCase {
    const char* text;
    uint16_t expected;
};

TEST(DecodeHexLetters, TakesFourCapitalLettersAThroughP) {
    const DecodeCase cases[] = {
        {"AAAA", 0x0000},
        {"PPPP", 0xFFFF},
        {"AKAA", 0x0A00},
        {"AABA", 0x0010},
        {"BCDE", 0x1234},
        {"ABCDZZZ", 0x0123},  // nothing after the fourth letter is looked at
        {"ABCD:", 0x0123},
        {"QAAA", 0},  // just above P
        {"AAA@", 0},  // just below A
        {"aaaa", 0},
        {"AAaA", 0},
        {"0123", 0},
        {"AAA9", 0},
        {"AB\x80"
         "A",
         0},
        {"\xC1"
         "AAA",
         0},
        {"PPPZ", 0},  // digits already taken are discarded
        {"ABC", 0},   // the NUL ends a short text
        {"", 0},
    };
    for (const DecodeCase& c : cases) {
        EXPECT_EQ(decode_hex_letters(c.text), c.expected) << "text \"" << c.text << '"';
    }
}

struct ScanCase {
    std::vector<std::string> arguments;
    uint16_t segment;
    uint16_t offset;
};

std::string joined(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& a : arguments) out += " [" + a + "]";
    return out.empty() ? " (none)" : out;
}

TEST(ScanEngineArgument, AcceptsOnlyTheShapeAndTheLastAcceptedDecides) {
    const ScanCase cases[] = {
        {{}, 0, 0},
        {{"@AKAA:AABA"}, 0x0A00, 0x0010},
        {{"@PPPP:PPPP"}, 0xFFFF, 0xFFFF},
        {{"@akaa:aaba"}, 0, 0},
        {{"@AKAA:AAZA"}, 0x0A00, 0},  // each half decoded by itself
        {{"@AZAA:AABA"}, 0, 0x0010},
        {{"@AKAA:AAB"}, 0, 0},    // 9 characters
        {{"@AKAA:AABAA"}, 0, 0},  // 11 characters
        {{"@AKAA:AABA "}, 0, 0},
        {{"@AKA:AAABA"}, 0, 0},  // ':' at 4
        {{"@AKAAA:ABA"}, 0, 0},  // ':' at 6
        {{"@AKAA;AABA"}, 0, 0},
        {{"#AKAA:AABA"}, 0, 0},
        {{"AKAA:AABA@"}, 0, 0},
        {{""}, 0, 0},
        {{"@"}, 0, 0},
        {{"@AKAA:AABA", "@ABAA:AAAB"}, 0x0100, 0x0001},
        {{"@AKAA:AABA", "@akaa:aaba"}, 0, 0},  // bad letters, right shape: replaces
        {{"@AKAA:AABA", "@AAAA:ZZZZ"}, 0, 0},
        {{"@AKAA:AABA", "@AKAA:AABAX"}, 0x0A00, 0x0010},  // wrong shape: ignored
        {{"@AKAA:AABA", "-x", "README"}, 0x0A00, 0x0010},
        {{"junk", "@AKAA:AABA"}, 0x0A00, 0x0010},
    };
    for (const ScanCase& c : cases) {
        engine_segment = 0;
        engine_offset = 0;
        for (const std::string& a : c.arguments) scan_engine_argument(a.c_str());
        EXPECT_EQ(engine_segment, c.segment) << "arguments" << joined(c.arguments);
        EXPECT_EQ(engine_offset, c.offset) << "arguments" << joined(c.arguments);
    }
}

TEST(ScanEngineArgument, StopsAtTheNulOfAShortArgumentAndKeepsTheWords) {
    // A short argument at the very end of a buffer: the scan must stop at its NUL.
    const char text[] = {'@', 'A', 'K', '\0'};
    engine_segment = 0x1111;
    engine_offset = 0x2222;
    scan_engine_argument(text);
    EXPECT_EQ(engine_segment, 0x1111);
    EXPECT_EQ(engine_offset, 0x2222);
}

}  // namespace
