/*
 * Runs the text output routines on a model PC and reads back the words they leave in text memory.
 * The fixture lets init_display find the display and then fills text memory with canaries, so a
 * test can show both what was written and that its surroundings were not. Position and attribute
 * travel through the shared `screen` state, so tests set those fields just before a call and check
 * them after it. Cursor tests read the BIOS data area instead. The snow tests build their own Pc
 * and compare its write and retrace counters.
 */
#include "screen/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pcmodel/pc.h"
#include "screen/screen_state.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;
using support::CANARY;

// A display found by init_display, its text memory full of canaries.
class Output : public ::testing::Test {
  protected:
    // The order matters: the model must be active before init_display looks for a display, and the
    // canary fill needs the video_seg that init_display leaves in `screen`.
    explicit Output(Profile profile = Profile::vga) : pc(profile) {
        pc.activate();
        init_display();
        support::fill_text_memory(pc, screen.video_seg, CANARY);
    }
    // A cell is two bytes, character low and attribute high, so row_bytes / 2 is the number of
    // columns: 160 bytes give 80. This keeps the helper usable for the 40-column fixture too.
    uint16_t at(int col, int row) const {
        return support::cell(pc, screen.video_seg, col, row, screen.row_bytes / 2);
    }
    // Every cell of the 80x25 screen (and the memory after it) that is not listed still
    // holds its canary.
    void expect_only(const std::vector<std::pair<int, int>>& cells, const std::string& what) {
        // 0x4000 words are 32 KB, so the largest offset read is 0x7FFE and i * 2 still fits in 16
        // bits. The index is row * 80 + col, which ties this helper to 80-column modes.
        std::vector<bool> listed(0x4000, false);
        for (auto [col, row] : cells) listed[static_cast<size_t>(row * 80 + col)] = true;
        for (int i = 0; i < 0x4000; ++i) {
            if (listed[static_cast<size_t>(i)]) continue;
            EXPECT_EQ(pc.memory().read16(screen.video_seg, static_cast<uint16_t>(i * 2)), CANARY)
                << what << ": cell " << i % 80 << "," << i / 80 << " was written";
        }
    }
    Pc pc;
};

TEST_F(Output, PutStringWritesWithTheAttributeAndMovesTheColumn) {
    screen.text_col = 10;
    screen.text_row = 3;
    screen.text_attr = 0x1F;
    // The byte 0x82 is negative where char is signed. Sign extension would spill 0xFF into the
    // attribute half, so the expected 0x1F82 also proves that the byte is widened as unsigned.
    put_string("Hi\x82");
    EXPECT_EQ(at(10, 3), 0x1F48);
    EXPECT_EQ(at(11, 3), 0x1F69);
    EXPECT_EQ(at(12, 3), 0x1F82);  // bytes from 128 up are characters like any other
    EXPECT_EQ(screen.text_col, 13);
    EXPECT_EQ(screen.text_row, 3);
    expect_only({{10, 3}, {11, 3}, {12, 3}}, "put_string");
}

TEST_F(Output, PutStringRunsPastColumn79IntoTheNextRow) {
    screen.text_col = 78;
    screen.text_row = 4;
    // Cell 4 * 80 + 78 = 398 takes the A, so C lands in cell 400, which is column 0 of row 5. The
    // attribute 0x07 in the expected words is the one the fixture's init_display left.
    put_string("ABCDE");
    EXPECT_EQ(at(78, 4), 0x0741);
    EXPECT_EQ(at(79, 4), 0x0742);
    EXPECT_EQ(at(0, 5), 0x0743);
    EXPECT_EQ(at(1, 5), 0x0744);
    EXPECT_EQ(at(2, 5), 0x0745);
    // The position is not normalised: the column just counts on to 78 + 5 = 83 while the row stays
    // 4. Both still name cell 4 * 80 + 83 = 403, column 3 of row 5, where the next string must
    // start.
    EXPECT_EQ(screen.text_col, 83);
    EXPECT_EQ(screen.text_row, 4);
    expect_only({{78, 4}, {79, 4}, {0, 5}, {1, 5}, {2, 5}}, "wrap");

    put_string("F");  // a column past 79 goes on where the run left off
    EXPECT_EQ(at(3, 5), 0x0746);
    EXPECT_EQ(screen.text_col, 84);
}

// Zero must mean no pass through the write loop, not one pass or 65536. The counters are compared
// with zero without a reset, which holds only because the fixture's canary fill does not count as
// video writes.
TEST_F(Output, EmptyStringAndZeroCountsWriteNothingAndKeepThePosition) {
    screen.text_col = 7;
    screen.text_row = 9;
    put_string("");
    fill_right('x', 0);
    fill_down('x', 0);
    paint_attr(0);
    EXPECT_EQ(screen.text_col, 7);
    EXPECT_EQ(screen.text_row, 9);
    EXPECT_EQ(pc.video_word_writes(), 0u);
    EXPECT_EQ(pc.video_byte_writes(), 0u);
}

TEST_F(Output, FillRightOf2000CellsCoversTheWholeScreenRowAfterRow) {
    screen.text_col = 0;
    screen.text_row = 0;
    screen.text_attr = 0x17;
    // 2000 is 80 * 25, the whole screen in one run. The 1 in the high byte of 0x1B0 must be
    // dropped; mixed into the attribute it would spoil the expected 0x17B0.
    fill_right(0x1B0, 2000);  // only the low byte is the character
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) ASSERT_EQ(at(col, row), 0x17B0) << col << "," << row;
    }
    // Offset 4000 is 2000 cells of two bytes, the first word behind the visible screen, so a run
    // one cell too long shows up here.
    EXPECT_EQ(pc.memory().read16(screen.video_seg, 4000), CANARY);
    EXPECT_EQ(screen.text_col, 2000);
    EXPECT_EQ(screen.text_row, 0);
}

TEST_F(Output, PutCharWritesOneCell) {
    screen.text_col = 79;
    screen.text_row = 24;
    screen.text_attr = 0x70;
    // The argument is 0x415A, and only 0x5A may reach the screen. ORed into the attribute 0x70,
    // the high byte 0x41 would give 0x71.
    put_char(0x4100 | 'Z');
    EXPECT_EQ(at(79, 24), 0x705A);
    // Even in the bottom right corner the column simply becomes 80; there is no wrap and no
    // scroll.
    EXPECT_EQ(screen.text_col, 80);
    expect_only({{79, 24}}, "put_char");
}

TEST_F(Output, FillDownStepsOneRowAndKeepsTheColumn) {
    screen.text_col = 5;
    screen.text_row = 2;
    screen.text_attr = 0x4E;
    // Four cells from row 2 fill rows 2 to 5, and the row ends on 6, one below the last cell. The
    // column stays put, so a second call would continue the same line downwards.
    fill_down(0xB3, 4);
    for (int row = 2; row < 6; ++row) EXPECT_EQ(at(5, row), 0x4EB3) << "row " << row;
    EXPECT_EQ(screen.text_col, 5);
    EXPECT_EQ(screen.text_row, 6);
    expect_only({{5, 2}, {5, 3}, {5, 4}, {5, 5}}, "fill_down");
}

TEST_F(Output, PaintAttrChangesOnlyAttributesAndMovesNothing) {
    screen.text_col = 78;
    screen.text_row = 0;
    screen.text_attr = 0x07;
    put_string("abcd");
    // put_string has moved the column to 82, so the position is set back to paint the same cells
    // again.
    screen.text_col = 78;
    screen.text_row = 0;
    screen.text_attr = 0x70;
    // Three cells from column 78 are 78 and 79 of row 0 and column 0 of row 1. The fourth letter
    // keeps 0x07, which shows where the run stops.
    paint_attr(3);
    EXPECT_EQ(at(78, 0), 0x7061);
    EXPECT_EQ(at(79, 0), 0x7062);
    EXPECT_EQ(at(0, 1), 0x7063);
    EXPECT_EQ(at(1, 1), 0x0764);
    EXPECT_EQ(screen.text_col, 78);
    EXPECT_EQ(screen.text_row, 0);
    // One byte write for a cell means that only the attribute half is stored. The character is not
    // read and written back, and put_string's word writes are counted separately.
    EXPECT_EQ(pc.video_byte_writes(), 3u);
}

struct RectCase {
    uint16_t left, top, right, bottom;
    // The expected number of cells, given by hand so that the loops which build the cell list are
    // checked too.
    size_t cells;
};

TEST_F(Output, ClearRectBlanksBothEndsIncludedOrNothing) {
    // Both ends count, so {2, 1, 4, 2} is 3 columns by 2 rows, 6 cells. When left is past right or
    // top past bottom the rectangle is empty, also for 0xFFFF, which must be compared as 65535 and
    // not as -1.
    const RectCase cases[] = {
        {5, 3, 5, 3, 1},      {6, 3, 5, 3, 0},      {5, 4, 5, 3, 0},      {2, 1, 4, 2, 6},
        {79, 24, 79, 24, 1},  {0, 0, 79, 0, 80},    {0, 0, 79, 24, 2000}, {78, 0, 79, 1, 4},
        {0xFFFF, 0, 0, 0, 0}, {0, 0xFFFF, 0, 0, 0},
    };
    for (const RectCase& c : cases) {
        // The previous case left blanks behind, so each case needs fresh canaries.
        support::fill_text_memory(pc, screen.video_seg, CANARY);
        std::vector<std::pair<int, int>> cells;
        for (int row = c.top; row <= c.bottom; ++row) {
            for (int col = c.left; col <= c.right; ++col) cells.push_back({col, row});
        }
        screen.text_attr = 0x1E;
        // A position unrelated to the rectangles, so that a clear_rect which left its own working
        // position behind would be noticed.
        screen.text_col = 40;
        screen.text_row = 12;
        clear_rect(c.left, c.top, c.right, c.bottom);
        const std::string what = "clear_rect(" + std::to_string(c.left) + "," +
                                 std::to_string(c.top) + "," + std::to_string(c.right) + "," +
                                 std::to_string(c.bottom) + ")";
        EXPECT_EQ(cells.size(), c.cells) << what;
        for (auto [col, row] : cells) EXPECT_EQ(at(col, row), 0x1E20) << what;
        expect_only(cells, what);
        EXPECT_EQ(screen.text_col, 40) << what;
        EXPECT_EQ(screen.text_row, 12) << what;
    }
}

// With bottom at 65535 a 16-bit row counter tested by row <= bottom could not end, because it
// wraps to 0 after the last row. The loop has to stop on reaching the last row instead.
TEST_F(Output, ClearRectEndsAtTheLastRowEvenAtTheTopOfTheRange) {
    screen.text_attr = 0x1E;
    clear_rect(0, 0xFFFF, 0, 0xFFFF);  // one cell, wherever row 65535 lands
    // With 160-byte rows the product is 10485600, which wraps to 0xFF60 in 16 bits, the same wrap
    // the segment offset goes through.
    const auto address = static_cast<uint16_t>(0xFFFF * screen.row_bytes);
    EXPECT_EQ(pc.memory().read16(screen.video_seg, address), 0x1E20);
    // This offset lies beyond the 32 KB that expect_only looks at, so the neighbour is only
    // required to differ from the blank, not to be a canary.
    EXPECT_NE(pc.memory().read16(screen.video_seg, static_cast<uint16_t>(address + 2)), 0x1E20);
}

// The eight parts of a frame, by position.
struct Frame {
    // `side` serves the left and the right edge, which is how seven fields describe eight parts.
    uint8_t top_left, top, top_right, side, bottom_left, bottom, bottom_right;
};

struct BoxCase {
    uint16_t style;
    Frame frame;
};

TEST_F(Output, DrawBoxDrawsEveryStyle) {
    // Styles 256 to 261 select a set of frame characters. Other values are used as the character
    // itself, after the bits above 0x1FF are dropped: 0x303 becomes 0x103, which is style 259,
    // while 0x2B1 becomes the plain character 0xB1.
    const BoxCase cases[] = {
        {256, {218, 196, 191, 179, 192, 196, 217}},
        {257, {201, 205, 187, 186, 200, 205, 188}},
        {258, {220, 220, 220, 219, 223, 223, 223}},
        {259, {219, 223, 219, 219, 219, 220, 219}},
        {260, {220, 220, 220, 219, 219, 220, 219}},
        {261, {219, 223, 219, 219, 223, 223, 223}},
        {0x303, {219, 223, 219, 219, 219, 220, 219}},  // masked to 0x103
        {0x500, {218, 196, 191, 179, 192, 196, 217}},  // masked to 0x100
        {0x105 + 0x200, {219, 223, 219, 219, 223, 223, 223}},
        {219, {219, 219, 219, 219, 219, 219, 219}},
        {'*', {'*', '*', '*', '*', '*', '*', '*'}},
        {0, {0, 0, 0, 0, 0, 0, 0}},
        {262, {6, 6, 6, 6, 6, 6, 6}},  // past the last style: its low byte
        {0x0FF, {255, 255, 255, 255, 255, 255, 255}},
        {0x2B1, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1}},  // 0x0B1 after the mask
    };
    // Five columns by four rows give 4 corners, 6 cells in the horizontal edges and 4 in the
    // vertical ones, and leave an inside of 3 by 2 cells. Differing width and height would expose
    // swapped coordinates.
    constexpr uint16_t left = 10, top = 5, right = 14, bottom = 8;
    for (const BoxCase& c : cases) {
        support::fill_text_memory(pc, screen.video_seg, CANARY);
        const std::string what = "style " + support::hex4(c.style);
        draw_box(left, top, right, bottom, c.style, 0x3B);
        const Frame& f = c.frame;
        auto word = [](uint8_t ch) { return static_cast<uint16_t>(0x3B00 | ch); };
        std::vector<std::pair<int, int>> cells;
        // Checks a cell and records it in one step, so the list handed to expect_only is exactly
        // the set of cells that were compared.
        auto expect_cell = [&](int col, int row, uint8_t ch) {
            EXPECT_EQ(at(col, row), word(ch)) << what << " at " << col << "," << row;
            cells.push_back({col, row});
        };
        expect_cell(left, top, f.top_left);
        expect_cell(right, top, f.top_right);
        expect_cell(left, bottom, f.bottom_left);
        expect_cell(right, bottom, f.bottom_right);
        for (int col = left + 1; col < right; ++col) {
            expect_cell(col, top, f.top);
            expect_cell(col, bottom, f.bottom);
        }
        for (int row = top + 1; row < bottom; ++row) {
            expect_cell(left, row, f.side);
            expect_cell(right, row, f.side);
        }
        expect_only(cells, what);  // the inside is left alone
        // The position ends just past the bottom right corner, and the box's attribute stays in
        // `screen` for whatever is written next.
        EXPECT_EQ(screen.text_col, right + 1) << what;
        EXPECT_EQ(screen.text_row, bottom) << what;
        EXPECT_EQ(screen.text_attr, 0x3B) << what;
    }
}

// The edge length is right - left - 1 = 0 here, and the same holds downwards. The corners must
// still be drawn, with zero-length runs between them.
TEST_F(Output, DrawBoxWithoutInnerCellsDrawsOnlyTheCorners) {
    draw_box(20, 10, 21, 11, BOX_DOUBLE, 0x1F);
    EXPECT_EQ(at(20, 10), 0x1FC9);
    EXPECT_EQ(at(21, 10), 0x1FBB);
    EXPECT_EQ(at(20, 11), 0x1FC8);
    EXPECT_EQ(at(21, 11), 0x1FBC);
    expect_only({{20, 10}, {21, 10}, {20, 11}, {21, 11}}, "2x2 box");
    EXPECT_EQ(screen.text_col, 22);
    EXPECT_EQ(screen.text_row, 11);
}

struct DegenerateCase {
    uint16_t left, top, right, bottom;
};

// A box needs right > left and bottom > top. With equal ends the inner length right - left - 1
// would wrap to 65535 in 16 bits and flood memory, so such a box has to be refused before the
// first write.
TEST_F(Output, DegenerateBoxesWriteNothing) {
    const DegenerateCase cases[] = {
        {10, 5, 10, 8},  {10, 5, 14, 5},    {10, 5, 10, 5},    {0, 0, 0, 0},
        {14, 5, 10, 8},  {10, 8, 14, 5},    {0, 0, 0, 24},     {0, 24, 79, 24},
        {79, 0, 79, 24}, {0, 0, 0xFFFF, 0}, {0, 0xFFFF, 0, 0}, {5, 5, 4, 4},
    };
    // Points into the model's live memory, so it shows each call's effect; `before` is a copy
    // taken ahead of the call.
    const uint8_t* image = pc.memory().pointer(0, 0);
    for (const DegenerateCase& c : cases) {
        const std::vector<uint8_t> before(image, image + pcmodel::Memory::SIZE);
        draw_box(c.left, c.top, c.right, c.bottom, BOX_SINGLE, 0x1F);
        const std::string what = "draw_box(" + std::to_string(c.left) + "," +
                                 std::to_string(c.top) + "," + std::to_string(c.right) + "," +
                                 std::to_string(c.bottom) + ")";
        // Nothing anywhere in memory, not only in the text memory.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), image)) << what;
        // The attribute is taken over even when the box is refused.
        EXPECT_EQ(screen.text_attr, 0x1F) << what;
    }
}

TEST_F(Output, PutFieldWritesTheTextAndPlacesTheCursorInIt) {
    screen.text_row = 7;
    screen.text_col = 0;
    // The row comes from text_row, but the column comes from the argument, not from text_col. The
    // text position ends behind the text at 30 + 5 = 35, while the visible cursor goes to 30 + 2 =
    // 32.
    put_field(30, "12345", 2);
    EXPECT_EQ(at(30, 7), 0x0731);
    EXPECT_EQ(at(34, 7), 0x0735);
    EXPECT_EQ(screen.text_col, 35);
    EXPECT_EQ(screen.text_row, 7);
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0), 7 << 8 | 32);
}

TEST_F(Output, SetCursorUsesTheLowBytesOnPage0) {
    // The BIOS keeps row and column in one word, row in the high byte: column 0x05 and row 0x03
    // give 0x0305. The word after it belongs to page 1 and must stay untouched.
    set_cursor(0x0105, 0x0203);
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0), 0x0305);
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0 + 2), 0);
}

// Only the low four bits of each byte survive, a mask of 0x0F0F: 0x3F1F becomes 0x0F0F and 0x10F0
// becomes 0. This also clears bit 5 of the start line, the bit that turns the cursor off, so even
// 0x2020 gives a visible shape.
TEST_F(Output, SetCursorShapeAlwaysMakesTheCursorVisible) {
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x2020, 0x0000}, {0x0607, 0x0607}, {0xFFFF, 0x0F0F},
        {0x0B0C, 0x0B0C}, {0x3F1F, 0x0F0F}, {0x10F0, 0x0000},
    };
    for (auto [shape, expected] : cases) {
        set_cursor_shape(shape);
        EXPECT_EQ(support::bios_word(pc, bios_data::cursor_shape), expected)
            << "shape " << support::hex4(shape);
    }
}

TEST_F(Output, HideCursorHidesItAtTheTopLeftCorner) {
    // Starts away from the corner, so the zero position afterwards is hide_cursor's own work.
    set_cursor(40, 12);
    hide_cursor();
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_shape), 0x2020);
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0), 0x0000);
}

TEST_F(Output, TtyCharGoesThroughTheBiosTeletype) {
    screen.text_col = 3;
    screen.text_row = 3;
    screen.text_attr = 0x4F;
    // The teletype writes at the BIOS cursor, so this position differs from text_col and text_row
    // to tell the two apart.
    set_cursor(10, 24);
    tty_char(0x4100 | 'Q');
    // The attribute is masked out, because the BIOS teletype takes none in text modes; text_attr
    // has no say here.
    EXPECT_EQ(at(10, 24) & 0xFF, 'Q');
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0), 24 << 8 | 11);
    // A line feed on the bottom row scrolls the whole screen up by one line.
    support::fill_text_memory(pc, screen.video_seg, CANARY);
    // Offset 160 * 10 is the first cell of row 10. After the scroll this marker has to turn up in
    // row 9.
    pc.memory().write16(screen.video_seg, 160 * 10, 0x0731);
    tty_char(10);
    EXPECT_EQ(at(0, 9), 0x0731);
    EXPECT_EQ(at(0, 24) & 0xFF, ' ');
    // A line feed moves down only, so column 11 is kept, and at the bottom the row stays 24.
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0), 24 << 8 | 11);
    EXPECT_EQ(screen.text_col, 3);
    EXPECT_EQ(screen.text_row, 3);
    EXPECT_EQ(screen.text_attr, 0x4F);
}

// Uses a profile with 40 columns, where a row is 80 bytes. It catches routines that assume 160
// instead of using row_bytes.
class FortyColumns : public Output {
  protected:
    FortyColumns() : Output(Profile::cga40) {}
};

TEST_F(FortyColumns, RowsAre80BytesApart) {
    screen.text_col = 39;
    screen.text_row = 1;
    put_string("ab");
    EXPECT_EQ(at(39, 1), 0x0761);
    EXPECT_EQ(at(0, 2), 0x0762);
    screen.text_col = 2;
    screen.text_row = 0;
    fill_down('|', 3);
    // Column 2 of row 2, the last of the three cells from fill_down: 2 * 2 + 2 * 80 = 164.
    EXPECT_EQ(pc.memory().read16(screen.video_seg, 2 * 2 + 80 * 2), 0x077C);
    clear_rect(0, 3, 0, 4);
    EXPECT_EQ(pc.memory().read16(screen.video_seg, 80 * 4), 0x0720);
    // Column 1 of row 3, just right of the cleared column, where the canary must survive.
    EXPECT_EQ(pc.memory().read16(screen.video_seg, 80 * 3 + 2), CANARY);
}

// Snow checking: one retrace wait with interrupts off before each single write.
struct SnowCase {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; they reach the
    // display through the global `screen`.
    void (*draw)();
    uint64_t words;
    uint64_t bytes;
};

// The counts follow from the shapes: the 4 by 3 box has 4 corners, 2 * 2 cells in the horizontal
// edges and 2 in the sides, 10 words in all. paint_attr is the one that writes bytes.
const SnowCase snow_cases[] = {
    {"put_string", [] { put_string("HELLO"); }, 5, 0},
    {"put_char", [] { put_char('x'); }, 1, 0},
    {"fill_right", [] { fill_right('-', 7); }, 7, 0},
    {"fill_down", [] { fill_down('|', 4); }, 4, 0},
    {"paint_attr", [] { paint_attr(6); }, 0, 6},
    {"clear_rect", [] { clear_rect(1, 1, 3, 2); }, 6, 0},
    {"draw_box", [] { draw_box(0, 0, 3, 2, BOX_SINGLE, 7); }, 10, 0},
    {"put_field", [] { put_field(4, "abc", 1); }, 3, 0},
    {"fill of the screen", [] { fill_right(' ', 2000); }, 2000, 0},
};

TEST(SnowCheck, EveryWrittenWordWaitsForOneRetraceWithInterruptsOff) {
    for (const SnowCase& c : snow_cases) {
        // A new Pc for each case starts the counters at zero, and init_display must run again to
        // set `screen` up for it.
        Pc pc(Profile::cga);
        pc.activate();
        init_display();
        ASSERT_NE(screen.snow_check, 0);
        c.draw();
        EXPECT_EQ(pc.video_word_writes(), c.words) << c.what;
        EXPECT_EQ(pc.video_byte_writes(), c.bytes) << c.what;
        // One wait for each write, whether word or byte: two writes after one wait would make the
        // sum too small.
        EXPECT_EQ(pc.retrace_waits(), c.words + c.bytes) << c.what;
        // An interrupt between the wait and the write could push the write out of the retrace, so
        // interrupts stay off across the pair. They must be on again once the routine returns.
        EXPECT_EQ(pc.retrace_waits_interrupts_on(), 0u) << c.what;
        EXPECT_TRUE(pc.interrupts_enabled()) << c.what;
    }
}

TEST(SnowCheck, WithoutSnowCheckingNothingWaits) {
    for (const SnowCase& c : snow_cases) {
        Pc pc(Profile::cga_at);
        pc.activate();
        init_display();
        ASSERT_EQ(screen.snow_check, 0);
        c.draw();
        // The same counts as with snow checking: the fast path may differ in timing but not in
        // what it writes.
        EXPECT_EQ(pc.video_word_writes(), c.words) << c.what;
        EXPECT_EQ(pc.retrace_waits(), 0u) << c.what;
    }
}

TEST(SnowCheck, AnyNonzeroValueTakesTheWaitingPath) {
    Pc pc(Profile::vga);
    pc.activate();
    init_display();
    // Set after init_display, which decides this field itself. The display is a VGA that needs no
    // waiting, so the three waits come from the flag alone.
    screen.snow_check = 0x01;
    fill_right('a', 3);
    EXPECT_EQ(pc.retrace_waits(), 3u);
}

}  // namespace
