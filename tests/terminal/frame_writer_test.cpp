// The frame writer sends what the terminal lacks and nothing it already has.
#include "terminal/frame_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using terminal::CellStyle;
using terminal::ColorDepth;
using terminal::FrameWriter;

// xterm-256color's strings.
FrameWriter::Capabilities xterm() {
    FrameWriter::Capabilities c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    // The colour number picks the form: below 8 it is 30 plus the number, below 16 it is 90 plus
    // the number less 8, and from 16 up the indexed form, so 87 gives 38;5;87.
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.sgr0 = "\x1b(B\x1b[m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.smul = "\x1b[4m";
    c.rev = "\x1b[7m";
    return c;
}

CellStyle colours(uint8_t fg, uint8_t bg, bool blink = false) {
    CellStyle s{};
    s.fg = fg;
    s.bg = bg;
    s.blink = blink;
    return s;
}

struct Cell {
    int row, col;
    CellStyle style;
    char32_t glyph;
};

struct Case {
    const char* name;
    std::vector<Cell> cells;
    std::string bytes;  // after a first cell at (0, 0) in light cyan on blue
};

// Must stay above the cases, which copy it while the file's globals are initialised in order.
const CellStyle first = colours(11, 1);  // 87 on 19 in the 256 colours

class Writes : public ::testing::TestWithParam<Case> {};

TEST_P(Writes, OnlyWhatTheTerminalLacks) {
    FrameWriter w;
    w.set_terminal(xterm(), ColorDepth::palette256, 80);
    // Tells the writer that the terminal is in normal video with the cursor anywhere, so no reset
    // is sent first.
    w.curses_wrote();
    w.cell(0, 0, first, U'a');
    // Throws away the first cell's bytes, leaving only what the case's own cells add.
    w.take();
    for (const Cell& c : GetParam().cells) w.cell(c.row, c.col, c.style, c.glyph);
    EXPECT_EQ(w.take(), GetParam().bytes);
}

// Blink has no string to end it, so a full reset is needed, which drops both colours too. Column
// 79 is the last of 80, and where the cursor stands after it differs between terminals.
const Case cases[] = {
    {"TheNextCellInTheSameStyleIsItsGlyphAlone", {{0, 1, first, U'b'}}, "b"},
    {"ANewForegroundAloneSendsOnlyIt", {{0, 1, colours(14, 1), U'K'}}, "\x1b[38;5;227mK"},
    {"ANewBackgroundAloneSendsOnlyIt", {{0, 1, colours(11, 4), U' '}}, "\x1b[48;5;124m "},
    {"AGapMovesTheCursor", {{0, 5, first, U'c'}}, "\x1b[1;6Hc"},
    {"AGlyphGoesOutAsUtf8", {{0, 1, first, U'\u2591'}}, "\xe2\x96\x91"},
    {"BlinkIsTurnedOn", {{0, 1, colours(11, 1, true), U'x'}}, "\x1b[5mx"},
    {"BlinkOffNeedsAResetAndBothColoursAgain",
     {{0, 1, colours(11, 1, true), U'x'}, {0, 2, first, U'y'}},
     "\x1b[5mx\x1b(B\x1b[m\x1b[38;5;87m\x1b[48;5;19my"},
    {"PastTheRightMarginTheCursorIsPlacedAgain",
     {{0, 79, first, U'e'}, {1, 0, first, U'f'}},
     "\x1b[1;80He\x1b[2;1Hf"},
};

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(FrameWriter, Writes, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FrameWriter, AnUnknownTerminalIsResetFirstAndNormalVideoComesBackOnlyWhenLeft) {
    FrameWriter w;
    w.set_terminal(xterm(), ColorDepth::palette256, 80);
    // Nothing is known of the terminal yet, hence the reset between the move and the colours.
    w.cell(2, 3, first, U'a');
    EXPECT_EQ(w.take(), "\x1b[3;4H\x1b(B\x1b[m\x1b[38;5;87m\x1b[48;5;19ma");
    EXPECT_FALSE(w.normal());
    w.to_normal();
    EXPECT_EQ(w.take(), "\x1b(B\x1b[m");
    w.to_normal();
    EXPECT_EQ(w.take(), "");
    // The cell at column 3 left the cursor at column 4, and the reset did not move it.
    w.move_cursor(2, 4);
    EXPECT_EQ(w.take(), "") << "the cursor is still after the cell";
}

TEST(FrameWriter, ColourlessTerminalsGetTheVideoAttributesAlone) {
    FrameWriter w;
    w.set_terminal(xterm(), ColorDepth::none, 80);
    w.curses_wrote();
    CellStyle s{};
    s.reverse = true;
    w.cell(0, 0, s, U'r');
    // An invisible character goes out as a blank, so the h never reaches the terminal; reverse is
    // already on and is not sent again.
    s.invisible = true;
    w.cell(0, 1, s, U'h');
    EXPECT_EQ(w.take(), "\x1b[1;1H\x1b[7mr ");
}

}  // namespace
