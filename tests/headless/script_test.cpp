#include "headless/script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using headless::Token;
using Kind = Token::Kind;

std::string shown(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        const char* kind = t.kind == Kind::key       ? "key"
                           : t.kind == Kind::wait    ? "wait"
                           : t.kind == Kind::element ? "elem"
                                                     : "cap";
        char value[16];
        std::snprintf(value, sizeof value, t.kind == Kind::key ? "%04X" : "%u", t.value);
        out += std::string(out.empty() ? "" : " ") + kind + ":" + value;
    }
    return out;
}

struct GoodCase {
    const char* script;
    const char* tokens;
};

TEST(Script, ParsesEveryKindOfToken) {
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
        {"elem:7 elem:255 cap:0x1E61", "elem:7 elem:255 cap:7777"},
        {"Enter\tEsc\nUp", "key:1C0D key:011B key:4800"},
        {"\"x\" \"y\"", "key:2D78 key:1579"},
        {"\"ab\"\tEnter", "key:1E61 key:3062 key:1C0D"},
        {"\"\xC3\xA9\xC3\x87\"", "key:0082 key:0080"},          // é and Ç by their CP437 codes
        {"\"\xE2\x95\x94\xE2\x96\x91\"", "key:00C9 key:00B0"},  // ╔ and ░
        {"\"wait:5\"", "key:1177 key:1E61 key:1769 key:1474 key:273A key:0635"},
    };
    for (const GoodCase& c : cases) {
        std::vector<Token> tokens;
        std::string error;
        EXPECT_TRUE(headless::parse_script(c.script, tokens, error))
            << "script [" << c.script << "]: " << error;
        EXPECT_EQ(shown(tokens), c.tokens) << "script [" << c.script << "]";
    }
}

TEST(Script, RefusesMalformedScriptsWithAMessage) {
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
        "xyz",
        "Enter xyz",
        "\"\xE2\x82\xAC\"",  // € has no CP437 glyph
        "\"\xC3\"",
        "\"\xC3x\"",
        "\"\x80\"",
        "\"\xC0\x81\"",
        "\"\xFF\"",
    };
    for (const char* script : cases) {
        std::vector<Token> tokens;
        std::string error;
        EXPECT_FALSE(headless::parse_script(script, tokens, error)) << "script [" << script << "]";
        EXPECT_FALSE(error.empty()) << "script [" << script << "]";
    }
}

}  // namespace
