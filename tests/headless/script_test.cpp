/*
 * Feeds key scripts to parse_script, ScriptReader and check_script and compares the tokens and
 * messages that come back with expected text. Token lists go through shown(), which flattens them
 * to one line such as "key:1C0D wait:250", so a failure prints both sequences readably. The first
 * three tests run tables of accepted scripts, refused scripts and exact messages. The later ones
 * read from descriptors and streams, where tokens are taken one at a time with peek() and pop(),
 * and the error is looked at once peek() gives null.
 */
#include "headless/script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using headless::Token;
using Kind = Token::Kind;

// Keys print as four hex digits and the other kinds in decimal, so cap:0x10 in a script is
// expected as cap:16. A kind that matches none of the six tests prints as "cap".
std::string shown(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        const char* kind = t.kind == Kind::key       ? "key"
                           : t.kind == Kind::wait    ? "wait"
                           : t.kind == Kind::element ? "elem"
                           : t.kind == Kind::hold    ? "hold"
                           : t.kind == Kind::down    ? "down"
                           : t.kind == Kind::up      ? "up"
                                                     : "cap";
        // A 32-bit value needs at most ten decimal digits and the terminator; snprintf would cut a
        // longer text short rather than run past the end.
        char value[16];
        std::snprintf(value, sizeof value, t.kind == Kind::key ? "%04X" : "%u", t.value);
        // The blank goes before each token but the first, so an empty list gives "", which is what
        // the blank scripts expect.
        out += std::string(out.empty() ? "" : " ") + kind + ":" + value;
    }
    return out;
}

struct GoodCase {
    const char* script;
    const char* tokens;
};

TEST(Script, ParsesEveryKindOfToken) {
    // A key's high byte is its scan code and its low byte the character: "aA" gives 1E61 and 1E41,
    // the same key with two characters. The letters and box signs outside ASCII have 00 in the
    // high byte. Words inside quotes are typed, not obeyed: "wait:5" in quotes is six keys.
    const GoodCase cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"\"\"", ""},
        {"\"aA 1\"", "key:1E61 key:1E41 key:3920 key:0231"},
        {"\"\\\"\\\\\"", "key:2822 key:2B5C"},
        {"\"{}~?\"", "key:1A7B key:1B7D key:297E key:353F"},
        {"Enter Esc Tab S-Tab BS Del Ins",
         "key:1C0D key:011B key:0F09 key:0F00 key:0E08 "
         "key:5300 key:5200"},
        {"Home End PgUp PgDn Up Down Left Right",
         "key:4700 key:4F00 key:4900 key:5100 key:4800 key:5000 key:4B00 key:4D00"},
        {"Space Break", "key:3920 key:0000"},
        {"F1 F2 F10 F11 F12", "key:3B00 key:3C00 key:4400 key:8500 key:8600"},
        {"C-a C-z A-a A-x", "key:1E01 key:2C1A key:1E00 key:2D00"},
        {"0x1C0D 0x0000 0xFFFF 0xabCD", "key:1C0D key:0000 key:FFFF key:ABCD"},
        {"wait:0 wait:250 wait:3600000", "wait:0 wait:250 wait:3600000"},
        {"elem:7 elem:255 cap:0x10 cap:0xF0 cap:0xE01D cap:0x36",
         "elem:7 elem:255 cap:16 cap:240 cap:57373 cap:54"},
        {"Enter\tEsc\nUp", "key:1C0D key:011B key:4800"},
        {"\"x\" \"y\"", "key:2D78 key:1579"},
        {"\"ab\"\tEnter", "key:1E61 key:3062 key:1C0D"},
        {"\"\xC3\xA9\xC3\x87\"", "key:0082 key:0080"},          // é and Ç by their CP437 codes
        {"\"\xE2\x95\x94\xE2\x96\x91\"", "key:00C9 key:00B0"},  // ╔ and ░
        {"\"wait:5\"", "key:1177 key:1E61 key:1769 key:1474 key:273A key:0635"},
        {"\";\" hold:120 wait:60 Space hold:0", "key:273B hold:120 wait:60 key:3920 hold:0"},
        {"down \";\" wait:20 up \";\" \"ab\" hold:5",
         "down:0 key:273B wait:20 up:0 key:273B key:1E61 key:3062 hold:5"},
    };
    for (const GoodCase& c : cases) {
        // Fresh for each script, so that nothing left from one case can pass or fail the next.
        std::vector<Token> tokens;
        std::string error;
        EXPECT_TRUE(headless::parse_script(c.script, tokens, error))
            << "script [" << c.script << "]: " << error;
        EXPECT_EQ(shown(tokens), c.tokens) << "script [" << c.script << "]";
    }
}

TEST(Script, RefusesMalformedScriptsWithAMessage) {
    // Several cases sit one step past a limit: F13, elem:256, wait:3600001. Names are matched with
    // their case, so enter and ENTER both fail, and two tokens need a blank between them. Among
    // the byte sequences are a lone continuation byte, a lead byte with no continuation and an
    // overlong form.
    const char* cases[] = {
        "\"abc",
        "\"a\\x\"",
        "\"a\\",
        "\"a\"b",
        "Enter\"a\"",
        "enter",
        "ENTER",
        "F0",
        "F13",
        "F01",
        "F",
        "C-A",
        "C-1",
        "A-",
        "C-ab",
        "0x1C0",
        "0x01C0D",
        "0x1C0D0",
        "0xGGGG",
        "0x",
        "1C0D",
        "wait:",
        "wait:x",
        "wait:-1",
        "wait:1.5",
        "wait:3600001",
        "wait:10ms",
        "Wait:10",
        "elem:256",
        "cap:0x10000",
        "cap:0x2c7a",  // a BIOS key word, not a scan code
        "cap:0x100",
        "cap:0xE080",
        "xyz",
        "Enter xyz",
        "\"\xE2\x82\xAC\"",  // € has no CP437 glyph
        "\"\xC3\"",
        "\"\xC3x\"",
        "\"\x80\"",
        "\"\xC0\x81\"",
        "\"\xFF\"",
        "hold:100",  // nothing to hold
        "wait:5 hold:100",
        "down wait:5 \";\"",  // a stroke is the key right after it
        "up",
        "down \";\" hold:50",  // a press alone is not held as well
        "\";\" hold:50 hold:50",
        "hold:3600001",
    };
    for (const char* script : cases) {
        std::vector<Token> tokens;
        std::string error;
        EXPECT_FALSE(headless::parse_script(script, tokens, error)) << "script [" << script << "]";
        // A refusal without a message would leave the user with no reason, so false alone is not
        // enough.
        EXPECT_FALSE(error.empty()) << "script [" << script << "]";
    }
}

TEST(Script, MessagesShowControlBytesEscapedAndHintAtQuotes) {
    // The script is a std::string because two cases hold NUL bytes, which would end a C string
    // early. In "wait:\0337" the octal escape stops after three digits, so the text is ESC
    // followed by the digit 7. A null error marks the case whose expected message is built in the
    // loop.
    const struct {
        std::string script;
        const char* error;
    } cases[] = {
        {"Down Q", "unknown key 'Q' (a text to type goes in quotes: \"Q\")"},
        {"Down hello", "unknown key 'hello'"},
        {"Down ;", "unknown key ';' (a text to type goes in quotes: \";\")"},
        {"\033]0;owned\007", "unknown key '\\x1B]0;owned\\x07'"},
        {std::string("Q\0R", 3), "unknown key 'Q\\x00R'"},
        {"wait:\0337",
         "bad number in 'wait:\\x1B7': wait: takes milliseconds 0..3600000 (an hour), in decimal "
         "or 0x hex"},
        {"\";\" hold:3600001",
         "bad number in 'hold:3600001': hold: takes milliseconds 0..3600000 (an hour), in "
         "decimal or 0x hex"},
        {"elem:256",
         "bad number in 'elem:256': elem: takes a byte 0..255 (0xFF), in decimal or "
         "0x hex"},
        {"cap:0x2c7a",
         "'cap:0x2c7a' is no capture answer: a switch mask 0..0xFF, or a make scan code below "
         "0x80 with 0xE0 in the high byte for an extended key"},
        // A run without blanks (a device's NULs) is refused at once, not gathered.
        {std::string(100'000, '\0'), nullptr},
    };
    for (const auto& c : cases) {
        std::vector<Token> tokens;
        std::string error;
        EXPECT_FALSE(headless::parse_script(c.script, tokens, error));
        for (const char ch : error) {
            // Where char is signed, a byte from 0x80 up would compare as negative without the cast
            // and fail here.
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << error;
        }
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
        } else {
            // The message quotes the first 40 bytes, each as the four characters \x00, then "...":
            // 160 characters of escapes for a word of 100000 bytes.
            std::string nuls;
            for (int i = 0; i < 40; ++i) nuls += "\\x00";
            EXPECT_EQ(error, "unknown key '" + nuls + "...'");
        }
    }
}

// A file is read in pieces: every token must come out the same wherever a piece ends, the
// middle of a UTF-8 character or of a word included.
TEST(Script, AFileReadInPiecesGivesTheTokensOfTheText) {
    // The pads slide the text across byte 4096. At 4094 that offset falls between the two bytes of
    // é, at 4092 between the backslash and the quote it escapes, and at 4085 inside wait:250.
    for (size_t pad = 4080; pad <= 4100; ++pad) {
        const std::string script = std::string(pad, ' ') + "\"\xC3\xA9\\\"\" wait:250 Enter";
        std::vector<Token> expected;
        std::string error;
        ASSERT_TRUE(headless::parse_script(script, expected, error)) << error;
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(script.data(), 1, script.size(), file), script.size());
        // The reader works on the descriptor, not on the FILE: the buffered bytes must reach the
        // file first, and the shared offset must go back to the start, or it would begin at the
        // end of the text.
        std::fflush(file);
        ::lseek(fileno(file), 0, SEEK_SET);
        std::istringstream stream(script);
        headless::ScriptReader from_file("", fileno(file));
        headless::ScriptReader from_stream(stream);
        for (headless::ScriptReader* reader : {&from_file, &from_stream}) {
            std::vector<Token> read;
            // The token is copied before pop() moves the reader on. Null means the end or a fault
            // alike, which is why error() is checked after the loop.
            for (; reader->peek() != nullptr; reader->pop()) read.push_back(*reader->peek());
            EXPECT_EQ(shown(read), shown(expected)) << "pad " << pad;
            EXPECT_EQ(reader->error(), "");
        }
        // Closing a tmpfile() also deletes it.
        std::fclose(file);
    }
}

TEST(Script, AReaderStopsAtAFaultAfterTheTokensBeforeIt) {
    std::istringstream stream("Down \"ab\" NoSuchKey Up");
    headless::ScriptReader reader(stream);
    std::vector<Token> read;
    for (; reader.peek() != nullptr; reader.pop()) read.push_back(*reader.peek());
    // Down and the two letters are delivered before the fault; Up, which stands after it, must not
    // appear.
    EXPECT_EQ(shown(read), "key:5000 key:1E61 key:3062");
    EXPECT_EQ(reader.error(), "unknown key 'NoSuchKey'");
    // The fault lies in the script's text, not in reading it, and the two are reported apart.
    EXPECT_EQ(reader.read_error(), "");
}

TEST(Script, AFailedReadGivesTheSystemsReason) {
    // Opening a folder for reading succeeds, but read() on it fails with EISDIR, which gives a
    // real read error without any special device.
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    headless::ScriptInput in(folder);
    std::string error;
    EXPECT_FALSE(headless::check_script(in, error));
    // check_script puts "cannot read: " before the reason; the input itself keeps the bare system
    // text.
    EXPECT_EQ(error, "cannot read: Is a directory");
    EXPECT_EQ(in.error(), "Is a directory");
    ::close(folder);
}

}  // namespace
