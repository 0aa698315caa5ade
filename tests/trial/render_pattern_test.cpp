/*
 * Checks how a code becomes a fixed row of pattern cells: which elements appear, where they stand,
 * and that the writing stays inside the cells.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/engine_double.h"
#include "trial/test_setup.h"

namespace {

struct PatternCase {
    uint16_t code;
    const char* cells;  // '.' for the middle dot
};

// The highest set bit of the low byte only marks the start; below it 1 is a dot and 0 a dash. So
// 6, binary 110, gives dot dash. The high byte is ignored: 0x0106 draws like 6.
const PatternCase pattern_cases[] = {
    {0, "       "},    {1, "       "},    {2, "      -"},      {3, "      ."},
    {6, "     .-"},    {7, "     .."},    {82, " -.--.-"},     {115, " ..--.."},
    {0x80, "-------"}, {0xFF, "......."}, {0x0106, "     .-"}, {0xFF01, "       "},
};

TEST(RenderPattern, ShowsTheElementsRightAlignedInKeyingOrder) {
    for (const PatternCase& c : pattern_cases) {
        char out[PATTERN_CELLS + 1];
        out[PATTERN_CELLS] = '#';  // no NUL is written behind the cells
        render_pattern(c.code, out);
        EXPECT_EQ(out[PATTERN_CELLS], '#') << "code " << c.code;
        EXPECT_EQ(support::readable(std::string(out, PATTERN_CELLS)), c.cells) << "code " << c.code;
    }
}

TEST(RenderPattern, OverwritesWhatTheCellsHeld) {
    char out[PATTERN_CELLS] = {'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    render_pattern(2, out);
    EXPECT_EQ(std::string(out, PATTERN_CELLS), "      -");
}

}  // namespace
