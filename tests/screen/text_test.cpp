/*
 * Checks the string routines on ordinary memory, with no PC model behind them. Mostly
 * table-driven: a case is run on a buffer whose unused bytes are '#', and the whole buffer is
 * compared with the expected one, so a stray write or a misplaced NUL fails as surely as a wrong
 * character. Character arguments are 16-bit words of which only the low byte counts, and several
 * tables include a high byte to prove it.
 */
#include "screen/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A buffer with canaries behind the text, shown with its NUL and everything after it.
struct Buffer {
    explicit Buffer(const char* text) {
        // Room for 15 characters and the NUL; the constructor does not check, so test texts must
        // stay within that.
        bytes.assign(16, '#');
        for (size_t i = 0; text[i] != '\0'; ++i) bytes[i] = text[i];
        bytes[std::char_traits<char>::length(text)] = '\0';
    }
    char* data() { return bytes.data(); }
    std::string shown() const {
        std::string out;
        // A NUL is spelled out as a backslash and a zero, which makes its place visible in failure
        // messages and keeps the bytes behind it in the comparison.
        for (char ch : bytes) out += ch == '\0' ? std::string("\\0") : std::string(1, ch);
        return out;
    }
    std::vector<char> bytes;
};

std::string shown(const char* text) {
    return Buffer(text).shown();
}

// Positions count from 1, so 0 is free to mean not found. Searching for 0 gives 0 as well: the
// terminator ends the text and is not a match. Byte 0x82 must match although it may be negative as
// a char, and case matters.
TEST(CharPos, FindsTheFirstOccurrenceByItsLowByte) {
    const struct {
        uint16_t ch;
        const char* text;
        uint16_t pos;
    } cases[] = {
        {'C', "ABC", 3},    {'A', "ABA", 1},      {'D', "ABC", 0},          {'A', "", 0},
        {0, "ABC", 0},      {0, "", 0},           {0x1E00 | 'B', "ABC", 2},  // a key word: only the
                                                                             // low byte counts
        {0x4800, "ABC", 0}, {0x0182, "x\x82", 2}, {'a', "ABC", 0},          {' ', "A B", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(char_pos(c.ch, c.text), c.pos) << "ch " << c.ch << " in \"" << c.text << '"';
    }
}

TEST(CharPos, ExaminesAtMost65534Characters) {
    std::vector<char> text(70000, 'a');
    text.back() = '\0';
    // Index 65533 is position 65534 because positions start at 1.
    text[65533] = 'b';  // position 65534: still examined
    EXPECT_EQ(char_pos('b', text.data()), 65534);
    // Takes the first match away again, so the only b left is the one beyond the limit.
    text[65533] = 'a';
    text[65534] = 'b';  // position 65535: beyond the limit
    EXPECT_EQ(char_pos('b', text.data()), 0);
}

TEST(ShiftLeft, MovesEveryCharacterLeftAndFillsTheLastPlace) {
    const struct {
        const char* text;
        uint16_t fill;
        const char* after;
    } cases[] = {
        {"ABC", ' ', "BC "}, {"A", ' ', " "}, {"ABC", 0x2100 | '_', "BC_"},  // only the low byte
        {"ABC", 0, "BC"},  // a NUL fill shortens the text by one
        {"", 'x', ""},     // an empty text stays empty
    };
    for (const auto& c : cases) {
        Buffer buffer(c.text);
        shift_left(buffer.data(), c.fill);
        Buffer expected(c.after);
        // Shifting ABC left with a NUL gives B, C, NUL, and the old NUL stays at index 3. A fresh
        // buffer for BC would have '#' there. The fixed index suits the table's single zero fill,
        // whose text has three characters.
        if (c.fill == 0) expected.bytes[3] = '\0';
        EXPECT_EQ(buffer.shown(), expected.shown()) << '"' << c.text << "\" fill " << c.fill;
    }
}

// The length stays the same: the last character drops out instead of pushing the NUL along. For an
// empty text there is no place to put the character, so nothing may be written, or the terminator
// would be lost.
TEST(ShiftRight, PutsTheCharacterFirstAndLosesTheLast) {
    const struct {
        uint16_t ch;
        const char* text;
        const char* after;
    } cases[] = {
        {'X', "ABC", "XAB"},
        {'X', "A", "X"},
        {'X', "", ""},
        {0x3100 | 'Y', "AB", "YA"},
    };
    for (const auto& c : cases) {
        Buffer buffer(c.text);
        shift_right(c.ch, buffer.data());
        EXPECT_EQ(buffer.shown(), shown(c.after)) << "ch " << c.ch << " on \"" << c.text << '"';
    }
}

TEST(TextLen, CountsUpToTheNul) {
    EXPECT_EQ(text_len(""), 0);
    EXPECT_EQ(text_len("A"), 1);
    // The literal holds more bytes after the embedded NUL, and they must not count. In the next
    // line, bytes from 128 up count like any other.
    EXPECT_EQ(text_len("hello\0world"), 5);
    EXPECT_EQ(text_len("\xFF\x80"), 2);
}

TEST(CopyText, CopiesTheNulAndNothingAfterIt) {
    const char* sources[] = {"", "A", "hello"};
    for (const char* source : sources) {
        // The old text is longer than the sources, so its tail shows how far the copy went: hello
        // and its NUL take six bytes and leave four z.
        Buffer destination("zzzzzzzzzz");
        const uint16_t copied = copy_text(source, destination.data());
        EXPECT_EQ(copied, text_len(source)) << '"' << source << '"';
        Buffer expected("zzzzzzzzzz");
        // Runs up to and including text_len, so the NUL is expected in the copy although the
        // returned count leaves it out.
        for (size_t i = 0; i <= text_len(source); ++i) expected.bytes[i] = source[i];
        EXPECT_EQ(destination.shown(), expected.shown()) << '"' << source << '"';
    }
}

TEST(FillBytes, WritesCountBytesWithoutANul) {
    for (uint16_t count : {0, 1, 5}) {
        // An empty text puts a NUL at index 0. Count 0 must leave it there, and a larger count
        // overwrites it and adds none behind the last byte.
        Buffer buffer("");
        char* end = fill_bytes(buffer.data(), 0x4100 | '-', count);
        // The returned pointer is the next free place, so calls can be chained to build up a line.
        EXPECT_EQ(end, buffer.data() + count);
        Buffer expected("");
        for (uint16_t i = 0; i < count; ++i) expected.bytes[i] = '-';
        EXPECT_EQ(buffer.shown(), expected.shown()) << "count " << count;
    }
}

struct DecimalCase {
    uint16_t value;
    const char* written;  // the buffer after the call; '#' never touched
    int result;           // returned address - buffer
};

// Eight places hold the longest result, five digits, and three canaries behind it. The returned
// pointer becomes an offset because it points into this local buffer.
std::string run_format(uint16_t value, uint16_t flags, int& result) {
    std::string buffer(8, '#');
    result = static_cast<int>(format_decimal(value, buffer.data(), flags) - buffer.data());
    return buffer;
}

// Bit 0 of the flags selects right alignment and the other bits must not matter. For 42, three
// blanks lead, the digits sit at 3 and 4, and the result is 3. A five-digit value has no blanks
// and gives 0. The value is unsigned, so -1 prints as 65535.
TEST(FormatDecimal, RightAlignedFillsFivePlacesAndPointsAtTheFirstDigit) {
    const DecimalCase cases[] = {
        {42, "   42###", 3},
        {0, "    0###", 4},
        {7, "    7###", 4},
        {65535, "65535###", 0},
        {1000, " 1000###", 1},
        {10000, "10000###", 0},
        {9999, " 9999###", 1},
        {10, "   10###", 3},
        {100, "  100###", 2},
        {10001, "10001###", 0},
        {101, "  101###", 2},
        {99, "   99###", 3},
        {static_cast<uint16_t>(-1), "65535###", 0},
    };
    for (uint16_t flags : {0x0001, 0x0003, 0xFFFF}) {
        for (const DecimalCase& c : cases) {
            int result = 0;
            EXPECT_EQ(run_format(c.value, flags, result), c.written)
                << "value " << c.value << " flags " << flags;
            EXPECT_EQ(result, c.result) << "value " << c.value << " flags " << flags;
        }
    }
}

// With bit 0 clear there is no padding and no NUL: 42 writes two bytes, leaves the rest alone and
// returns offset 2, where more text can follow. Zero still prints one digit.
TEST(FormatDecimal, LeftAlignedStartsAtTheBufferAndPointsPastTheLastDigit) {
    const DecimalCase cases[] = {
        {42, "42######", 2},    {7, "7#######", 1},    {0, "0#######", 1},
        {65535, "65535###", 5}, {1000, "1000####", 4}, {10000, "10000###", 5},
        {10, "10######", 2},    {909, "909#####", 3},  {static_cast<uint16_t>(-1), "65535###", 5},
    };
    for (uint16_t flags : {0x0000, 0x0002, 0xFFFE}) {
        for (const DecimalCase& c : cases) {
            int result = 0;
            EXPECT_EQ(run_format(c.value, flags, result), c.written)
                << "value " << c.value << " flags " << flags;
            EXPECT_EQ(result, c.result) << "value " << c.value << " flags " << flags;
        }
    }
}

}  // namespace
