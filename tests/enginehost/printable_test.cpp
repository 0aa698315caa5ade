// Outside text (a path, a library's words) in a message on a terminal: nothing in it may steer
// the terminal or change how the message reads.
#include "enginehost/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each character that must not reach the terminal is written as \xHH for every byte of its UTF-8
// form, never for a part of it: U+202E has three bytes and becomes \xE2\x80\xAE. Letters of other
// scripts pass unchanged, so non-ASCII alone is no reason to escape.
TEST(Printable, WritesWhatWouldSteerTheTerminalAsBytes) {
    // The literal of the C1 row is split after \x9b because a hex escape takes in all hex digits
    // that follow, and the 2 of 2J would become part of it.
    const struct {
        const char* name;
        std::string text;
        std::string want;
    } cases[] = {
        {"plain text and other scripts stay", "/home/\u00e9t\u00e9/\u65e5.cfg",
         "/home/\u00e9t\u00e9/\u65e5.cfg"},
        {"an escape sequence", "a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z"},
        {"a C1 control, whole",
         "a\xc2\x9b"
         "2Jz",
         "a\\xC2\\x9B2Jz"},
        {"a byte that is no UTF-8",
         "a\xff"
         "z",
         "a\\xFFz"},
        {"a right-to-left override, whole", "cfg.\u202eexe", "cfg.\\xE2\\x80\\xAEexe"},
        {"bidirectional isolates and marks", "\u2066a\u2069\u200f\u061c",
         "\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\\xE2\\x80\\x8F\\xD8\\x9C"},
        {"a line separator", "a\u2028b", "a\\xE2\\x80\\xA8b"},
        {"a zero-width joiner and a byte order mark", "a\u200db\ufeffc",
         "a\\xE2\\x80\\x8Db\\xEF\\xBB\\xBFc"},
        {"tag characters", "x\U000E0041\U000E007F", "x\\xF3\\xA0\\x81\\x81\\xF3\\xA0\\x81\\xBF"},
        {"a soft hyphen and a word joiner", "a\u00adb\u2060c", "a\\xC2\\xADb\\xE2\\x81\\xA0c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(enginehost::printable(c.text, 0), c.want) << c.name;
    }
}

}  // namespace
