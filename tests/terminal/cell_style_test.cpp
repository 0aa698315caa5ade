#include "terminal/cell_style.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cwchar>

#include "pcmodel/cp437.h"

namespace {

using terminal::CellStyle;
using terminal::ColorDepth;
using terminal::CursorLook;

struct Rgb {
    int r, g, b;
};

// The PC's palette as the display draws it: 0xAA on, 0x55 more for the bright half, and
// brown's green halved.
Rgb pc_rgb(int pc) {
    const int lift = (pc & 8) ? 0x55 : 0;
    return {((pc & 4) ? 0xAA : 0) + lift,
            (pc == 6    ? 0x55
             : (pc & 2) ? 0xAA
                        : 0) +
                lift,
            ((pc & 1) ? 0xAA : 0) + lift};
}

// xterm's 256 colours above the first 16: a 6x6x6 cube, then a grey ramp.
Rgb xterm_rgb(int index) {
    if (index >= 232) {
        const int v = 8 + 10 * (index - 232);
        return {v, v, v};
    }
    constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return {levels[static_cast<size_t>(i / 36)], levels[static_cast<size_t>(i / 6 % 6)],
            levels[static_cast<size_t>(i % 6)]};
}

TEST(CellStyle, XtermPaletteIsThePcPaletteBrownIncluded) {
    for (int pc = 0; pc < 16; ++pc) {
        const int index =
            terminal::terminal_colour(static_cast<uint8_t>(pc), ColorDepth::palette256);
        ASSERT_GE(index, 16) << "the first 16 follow the terminal's theme, pc colour " << pc;
        const Rgb want = pc_rgb(pc);
        const Rgb got = xterm_rgb(index);
        EXPECT_LE(std::abs(want.r - got.r) + std::abs(want.g - got.g) + std::abs(want.b - got.b),
                  40)
            << "pc colour " << pc << " index " << index;
    }
}

TEST(CellStyle, AnsiColoursSwapRedAndBlue) {
    struct Case {
        uint8_t pc;
        int ansi;
    };
    const Case cases[] = {{0, 0},  {1, 4},   {2, 2},   {3, 6},  {4, 1},   {5, 5},
                          {6, 3},  {7, 7},   {8, 8},   {9, 12}, {10, 10}, {11, 14},
                          {12, 9}, {13, 13}, {14, 11}, {15, 15}};
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::terminal_colour(c.pc, ColorDepth::sixteen), c.ansi) << int(c.pc);
        EXPECT_EQ(terminal::terminal_colour(c.pc & 7, ColorDepth::eight), c.ansi & 7) << int(c.pc);
    }
}

// Every attribute byte comes back from what the terminal is told: nothing is lost in the
// colour modes, whatever the terminal's depth.
TEST(CellStyle, EveryColourAttributeRoundTrips) {
    for (ColorDepth depth : {ColorDepth::palette256, ColorDepth::sixteen, ColorDepth::eight}) {
        for (int attr = 0; attr < 256; ++attr) {
            const CellStyle s = terminal::colour_style(static_cast<uint8_t>(attr), depth);
            const int fg = s.fg + (s.bold ? 8 : 0);
            const int back = fg | s.bg << 4 | (s.blink ? 0x80 : 0);
            EXPECT_EQ(back, attr) << "depth " << int(depth);
            EXPECT_LT(s.fg, depth == ColorDepth::eight ? 8 : 16);
            EXPECT_FALSE(s.underline || s.reverse || s.invisible) << attr;
            if (depth != ColorDepth::eight) {
                EXPECT_FALSE(s.bold) << attr;
            }
        }
    }
}

// Without colours the attributes come out as a monochrome PC's greys, so that the form's
// roles stay apart: labels, hotkeys, values, the selection and the edit field.
TEST(CellStyle, WithoutColoursTheBrightestAreBoldAndLightBackgroundsReverse) {
    struct Case {
        uint8_t attr;
        bool bold, blink, reverse, invisible;
    };
    const Case cases[] = {
        {0x07, false, false, false, false},  // grey on black
        {0x0F, true, false, false, false},  {0x0E, true, false, false, false},
        {0x0B, false, false, false, false},  // light cyan is no brighter than a label
        {0x19, false, false, false, false},  // frame
        {0x1B, false, false, false, false},  // label
        {0x1E, true, false, false, false},   // hotkey
        {0x1F, true, false, false, false},   // value
        {0x10, false, false, false, false},  // blue is as dark a background as black
        {0x4F, true, false, true, false},    // selection
        {0x4E, true, false, true, false},    // edit field
        {0x4B, false, false, true, false},   // units of the selected item
        {0x70, false, false, true, false},  {0x74, false, false, true, false},
        {0x3F, true, false, true, false},   {0x30, false, false, true, false},
        {0x87, false, true, false, false},  {0x00, false, false, false, true},
        {0x11, false, false, false, true},  {0x77, false, false, false, true},
        {0xF0, false, true, true, false},
    };
    for (const Case& c : cases) {
        const CellStyle s = terminal::colour_style(c.attr, ColorDepth::none);
        const CellStyle want{7, 0, c.bold, c.blink, false, c.reverse, c.invisible};
        EXPECT_EQ(s, want) << std::hex << int(c.attr);
    }
}

TEST(CellStyle, MonochromeAttributes) {
    struct Case {
        uint8_t attr;
        bool bold, blink, underline, reverse, invisible;
    };
    const Case cases[] = {
        {0x07, false, false, false, false, false}, {0x0F, true, false, false, false, false},
        {0x01, false, false, true, false, false},  {0x09, true, false, true, false, false},
        {0x81, false, true, true, false, false},   {0x70, false, false, false, true, false},
        {0x78, true, false, false, true, false},   {0xF0, false, true, false, true, false},
        {0x00, false, false, false, false, true},  {0x08, true, false, false, false, true},
        {0x80, false, true, false, false, true},   {0x77, false, false, false, false, false},
        {0x1F, true, false, false, false, false},  {0x02, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const CellStyle s = terminal::mono_style(c.attr);
        const CellStyle want{7, 0, c.bold, c.blink, c.underline, c.reverse, c.invisible};
        EXPECT_EQ(s, want) << std::hex << int(c.attr);
    }
}

TEST(CellStyle, CursorShapes) {
    struct Case {
        uint16_t shape;
        bool mono;
        CursorLook look;
    };
    const Case cases[] = {
        {0x0607, false, CursorLook::underline}, {0x0007, false, CursorLook::block},
        {0x0407, false, CursorLook::block},     {0x0707, false, CursorLook::underline},
        {0x0000, false, CursorLook::underline}, {0x2000, false, CursorLook::hidden},
        {0x2607, false, CursorLook::hidden},    {0x2020, false, CursorLook::hidden},
        {0x0706, false, CursorLook::block},     {0x0B0C, true, CursorLook::underline},
        {0x000C, true, CursorLook::block},      {0x0607, true, CursorLook::underline},
        {0x0C0D, true, CursorLook::underline},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::cursor_look(c.shape, c.mono), c.look) << std::hex << c.shape;
    }
}

// curses places a cell per column by the glyph's width: a glyph of width 2 or none would
// shift the rest of its row.
TEST(CellStyle, EveryCodePageGlyphIsOneColumnWide) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int code = 0; code < 256; ++code) {
        const auto glyph =
            static_cast<wchar_t>(pcmodel::cp437_to_unicode(static_cast<uint8_t>(code)));
        EXPECT_EQ(wcwidth(glyph), 1) << std::hex << code;
    }
}

TEST(CellStyle, DepthFromColourCount) {
    EXPECT_EQ(terminal::depth_for(0), ColorDepth::none);
    EXPECT_EQ(terminal::depth_for(8), ColorDepth::eight);
    EXPECT_EQ(terminal::depth_for(16), ColorDepth::sixteen);
    EXPECT_EQ(terminal::depth_for(88), ColorDepth::sixteen);
    EXPECT_EQ(terminal::depth_for(256), ColorDepth::palette256);
}

}  // namespace
