// Outside text in a fixed room: safe to send, measured as a terminal measures it, paths
// shortened in the middle with their file name kept.
#include "terminal/text_fit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using terminal::fit_text;
using terminal::text_columns;

// Every row checks the exact text and then its width in columns. At 30 columns the first path
// becomes 9 columns of "saved to ", 9 of "/home/som", 1 for the ellipsis and 11 of "/engine.cfg",
// which fills the room exactly.
TEST(TextFit, FitsEachTextToItsWidth) {
    const struct {
        const char* name;
        // A hex escape in a literal swallows every hex digit after it, so a row with a byte such
        // as \x9b before the letter b needs its literal split in two.
        std::string text;
        int width;
        std::string want;
    } cases[] = {
        {"a text that fits stays", "saved at 01:02:03", 40, "saved at 01:02:03"},
        {"a path loses its middle, not its file name",
         "saved to /home/someone/.config/tapikeyer/engine.cfg", 30,
         "saved to /home/som\u2026/engine.cfg"},
        {"a path in brackets keeps them",
         "Failed to create secure directory (/nonexistent/.config/pulse): No such file", 60,
         "Failed to create secure directory (/no\u2026/pulse): No such file"},
        {"down to the file name, then the end is cut",
         "not saved: cannot write /a/b/c/d/e/f/g/engine.cfg.tmp: File too large", 30,
         "not saved: cannot write \u2026/eng\u2026"},
        {"a word without a path is cut at the end", "no sound device: ALSA: Couldn't open", 20,
         "no sound device: AL\u2026"},
        {"controls are written as bytes", "/tmp/a\x1b]0;x\x07/e.cfg", 40,
         "/tmp/a\\x1B]0;x\\x07/e.cfg"},
        {"C1 controls and bytes that are no UTF-8",
         "a\xc2\x9b"
         "b\xff",
         40, "a\\xC2\\x9Bb\\xFF"},
        {"bidirectional controls are written as bytes", "a\u202eb\u2067c", 40,
         "a\\xE2\\x80\\xAEb\\xE2\\x81\\xA7c"},
        {"marks that take no column are left out", "e\u0301t\u200b\u00e9", 40, "et\u00e9"},
        {"a wide character takes two columns", "/\u65e5\u672c\u8a9e/\u5730\u56f3.cfg", 13,
         "/\u65e5\u2026/\u5730\u56f3.cfg"},
        {"a wide character that does not fit is left out whole", "\u65e5\u65e5\u65e5", 4,
         "\u65e5\u2026"},
        {"a no-break space is sent as a blank", "dot ;", 10, "dot ;"},
        {"no room", "anything", 0, ""},
    };
    for (const auto& c : cases) {
        // The checks below do not stop the loop, so one run can report several rows, and the name
        // tells them apart.
        SCOPED_TRACE(c.name);
        const std::string got = fit_text(c.text, c.width);
        EXPECT_EQ(got, c.want);
        // An upper bound, since a wide character cannot be halved: three of them in 4 columns give
        // one and the ellipsis, 3 columns, as a second would make 5. It also catches a row whose
        // expected text is itself too wide.
        EXPECT_LE(text_columns(got), std::max(c.width, 0));
    }
}

// With 10 columns and 2 lines, "one two" ends the first line because "three" would bring it to 13.
// The second is the last, so it takes all the rest and is cut to 9 columns and the ellipsis.
TEST(TextFit, WrapsAtBlanksOverAFewLines) {
    const struct {
        const char* name;
        std::string text;
        int width;
        // A limit, not a count to fill: the row that allows 1000 lines gets six.
        int max_lines;
        // Compared whole, so the number of lines, their order and the dropped blank at each break
        // all count.
        std::vector<std::string> want;
    } cases[] = {
        {"words to the next line",
         "no sound device: ALSA: Couldn't open",
         17,
         3,
         {"no sound device:", "ALSA: Couldn't", "open"}},
        {"a path too long for a line is shortened on its own",
         "saved at 01:02:03 to /tmp/a/very/long/folder/engine.cfg",
         17,
         3,
         {"saved at 01:02:03", "to", "/tmp/\u2026/engine.cfg"}},
        {"the last line takes the rest, cut",
         "one two three four five six seven eight nine ten",
         10,
         2,
         {"one two", "three fou\u2026"}},
        {"a long word without a path is broken", "abcdefghijkl", 5, 3, {"abcde", "fghij", "kl"}},
        {"a word broken anyway begins on the line it comes to",
         "hex 0123456789abcdef",
         8,
         4,
         {"hex 0123", "456789ab", "cdef"}},
        {"a file name wider than a line is broken, not cut",
         "cannot lock /a/b/.engine.cfg.tapikeyer-lock: a folder",
         17,
         5,
         {"cannot lock …/.en", "gine.cfg.tapikeye", "r-lock: a folder"}},
        {"a no-break space keeps its words together and is sent as a blank",
         "2 on KBD, dot ; dash '",
         17,
         3,
         {"2 on KBD,", "dot ; dash '"}},
        {"as many lines as it takes",
         "one two three four five six seven eight nine ten",
         10,
         1000,
         {"one two", "three four", "five six", "seven", "eight nine", "ten"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = terminal::wrap_text(c.text, c.width, c.max_lines);
        EXPECT_EQ(lines, c.want);
        // Measured in columns, not bytes: the ellipsis is three bytes in UTF-8 but takes one
        // column here.
        for (const std::string& line : lines) EXPECT_LE(text_columns(line), c.width) << line;
    }
}

}  // namespace
