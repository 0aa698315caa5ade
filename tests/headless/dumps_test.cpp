/*
 * Checks the plain-text dumps of the emulated PC: screen characters, attributes, cursor, run state
 * and the trace of engine calls. The screen and cursor tests write straight into video memory or
 * the BIOS data area, so no form or engine has to run before a dump is taken. The state and trace
 * tests hand in ready-made values instead. Texts are compared exactly, blanks and line ends
 * included, so a change of format shows up here. The last test ties the names used in the trace to
 * the operation codes.
 */
#include "headless/dumps.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/operations.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;

// A closing newline adds no empty line at the end, and a missing one would go unnoticed, which is
// why the screen test checks the last character separately.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts the bytes that do not have the form 10xxxxxx, since those only continue a character. E2
// 95 94 therefore counts as one column, where `size()` would say three. The text must be valid
// UTF-8.
size_t code_points(const std::string& utf8) {
    size_t n = 0;
    for (char ch : utf8) n += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    return n;
}

TEST(Dumps, ScreenIs25LinesOfEveryColumnWithCp437AsUnicode) {
    for (Profile profile : {Profile::vga, Profile::mda, Profile::cga40}) {
        Pc pc(profile);
        const char* name = pcmodel::profile_info(profile).name;
        const int columns = pc.profile().columns;
        // Monochrome text memory starts at B000, colour text memory at B800.
        const uint16_t seg = profile == Profile::mda ? 0xB000 : 0xB800;
        // The low byte of a cell is the character, the high byte its attribute. Character 0 must
        // come out as a blank. The five cells take 3 + 1 + 1 + 3 + 2 = 10 bytes of UTF-8, the
        // length compared below.
        const uint16_t cells[] = {0x07C9, 0x0741, 0x0700, 0x07B0, 0x1F82};
        for (uint16_t i = 0; i < 5; ++i)
            pc.memory().write16(seg, static_cast<uint16_t>(2 * i), cells[i]);
        // The bottom right cell, at offset 3998 with 80 columns and 1998 with 40. It catches a
        // dump that assumes the wrong row length.
        pc.memory().write16(seg, static_cast<uint16_t>((24 * columns + columns - 1) * 2), 0x075A);
        const std::string text = headless::dump_screen(pc);
        ASSERT_EQ(text.back(), '\n') << name;
        const std::vector<std::string> lines = lines_of(text);
        ASSERT_EQ(lines.size(), 25u) << name;
        for (const std::string& line : lines)
            EXPECT_EQ(code_points(line), static_cast<size_t>(columns)) << name;
        EXPECT_EQ(lines[0].substr(0, 10),
                  "\xE2\x95\x94"
                  "A \xE2\x96\x91\xC3\xA9")
            << name;
        EXPECT_EQ(lines[1], std::string(static_cast<size_t>(columns), ' '))
            << name;  // trailing blanks kept
        EXPECT_EQ(lines[24].back(), 'Z') << name;
    }
}

TEST(Dumps, AttrsAre25LinesOfHexPairsSeparatedByBlanks) {
    for (Profile profile : {Profile::vga, Profile::cga40}) {
        Pc pc(profile);
        const int columns = pc.profile().columns;
        // Attributes lie at the odd offsets, so 1 and 3 belong to the first two cells. Untouched
        // cells read 07.
        pc.memory().write8(0xB800, 1, 0x1F);
        pc.memory().write8(0xB800, 3, 0xA0);
        const std::vector<std::string> lines = lines_of(headless::dump_attrs(pc));
        ASSERT_EQ(lines.size(), 25u);
        for (const std::string& line : lines) {
            // Two digits for each cell and a blank between cells but none at the end: 80 columns
            // give 239 characters.
            EXPECT_EQ(line.size(), static_cast<size_t>(columns * 3 - 1));
        }
        EXPECT_EQ(lines[0].substr(0, 12), "1F A0 07 07 ");
        EXPECT_EQ(lines[24].substr(lines[24].size() - 3), " 07");
    }
}

// The position word holds the row in its high byte and the column in its low byte, so 0x0C28 is
// column 40, row 12. The cursor is hidden when bit 0x20 is set in the high byte of the shape:
// 0x2607 hides it, 0x0620 does not.
TEST(Dumps, CursorGivesColumnRowAndShapeOrHidden) {
    const struct {
        uint16_t position, shape;
        const char* text;
    } cases[] = {
        {0x1700, 0x0607, "cursor 0 23 0607\n"}, {0x0C28, 0x0B0C, "cursor 40 12 0B0C\n"},
        {0x0000, 0x0000, "cursor 0 0 0000\n"},  {0x184F, 0x0F0F, "cursor 79 24 0F0F\n"},
        {0x0000, 0x2020, "cursor hidden\n"},    {0x0000, 0x0620, "cursor 0 0 0620\n"},
        {0x0305, 0x2607, "cursor hidden\n"},
    };
    for (const auto& c : cases) {
        Pc pc;
        pc.memory().write16(bios_data::segment, bios_data::cursor_position_page0, c.position);
        pc.memory().write16(bios_data::segment, bios_data::cursor_shape, c.shape);
        EXPECT_EQ(headless::dump_cursor(pc), c.text);
    }
}

// The status is printed only for a program that has ended.
TEST(Dumps, StateIsEndedWithTheStatusOrWaiting) {
    EXPECT_EQ(headless::dump_state({true, 0}), "ended 0\n");
    EXPECT_EQ(headless::dump_state({true, 255}), "ended 255\n");
    EXPECT_EQ(headless::dump_state({false, 0}), "waiting\n");
}

// Builds a recorded call with its registers before and after. The code and `b` are the same on
// both sides; only ax and dx carry an answer.
pcmodel::FarCall call(uint16_t code, uint16_t a, uint16_t b, uint16_t c, uint16_t ax, uint16_t dx) {
    return {{0x1000, 0}, {a, code, b, c, 0}, {ax, code, b, dx, 0}};
}

// Each line gives the three arguments, then the answer with dx in front of ax. Calls join a run
// only if the answer matches too: the fourth status call returns 0x0100 in dx and starts a new
// line. A single call gets no count, and a code without a name is printed as its number.
TEST(Dumps, TraceGivesOneLineForEachRunOfIdenticalCalls) {
    const std::vector<pcmodel::FarCall> calls{
        call(ENG_SET_WPM, 0x000F, 0, 0, 0x000F, 0),
        call(ENG_SET_SWITCHES, 0x0001, 0x0002, 0x0003, 0x0001, 0x0003),
        call(ENG_GET_ELEMENT_PTR, 0, 0, 0, 0x1234, 0xABCD),
        call(ENG_GET_STATUS, 0, 0, 0, 0, 0),
        call(ENG_GET_STATUS, 0, 0, 0, 0, 0),
        call(ENG_GET_STATUS, 0, 0, 0, 0, 0),
        call(ENG_GET_STATUS, 0, 0, 0, 0, 0x0100),
        call(99, 1, 2, 3, 4, 5),
    };
    EXPECT_EQ(headless::dump_trace(calls),
              "ENG_SET_WPM 000F 0000 0000 -> 0000000F\n"
              "ENG_SET_SWITCHES 0001 0002 0003 -> 00030001\n"
              "ENG_GET_ELEMENT_PTR 0000 0000 0000 -> ABCD1234\n"
              "ENG_GET_STATUS 0000 0000 0000 -> 00000000 x3\n"
              "ENG_GET_STATUS 0000 0000 0000 -> 01000000\n"
              "ENG_99 0001 0002 0003 -> 00050004\n");
    EXPECT_EQ(headless::dump_trace({}), "");
}

// The expected text is made from the identifier itself, so code and name in a row cannot drift
// apart through a typing error.
#define OPERATION(name) \
    { name, #name }

TEST(Dumps, EveryOperationIsNamedAfterItsCode) {
    const struct {
        uint16_t code;
        const char* name;
    } operations[] = {
        OPERATION(ENG_VERSION),
        OPERATION(ENG_ATTACH),
        OPERATION(ENG_CAPTURE_BEGIN),
        OPERATION(ENG_CAPTURE_END),
        OPERATION(ENG_SOUND_OPEN),
        OPERATION(ENG_SOUND_CLOSE),
        OPERATION(ENG_SYNC),
        OPERATION(ENG_FLUSH),
        OPERATION(ENG_PLAY_CODE),
        OPERATION(ENG_SET_SWITCHES),
        OPERATION(ENG_GET_SWITCHES),
        OPERATION(ENG_SET_KEYMAP),
        OPERATION(ENG_GET_KEYMAP),
        OPERATION(ENG_CAPTURE_KEY),
        OPERATION(ENG_SET_WPM),
        OPERATION(ENG_GET_WPM),
        OPERATION(ENG_SET_TONE),
        OPERATION(ENG_GET_TONE),
        OPERATION(ENG_SET_LETTER_TIMEOUT),
        OPERATION(ENG_GET_LETTER_TIMEOUT),
        OPERATION(ENG_SET_SPACE_TIMEOUT),
        OPERATION(ENG_GET_SPACE_TIMEOUT),
        OPERATION(ENG_GET_DIRECTORY),
        OPERATION(ENG_SET_PROGRAM_PATH),
        OPERATION(ENG_GET_PROGRAM_NAME),
        OPERATION(ENG_SET_MACRO_PATH),
        OPERATION(ENG_GET_MACRO_NAME),
        OPERATION(ENG_HELP_ON),
        OPERATION(ENG_HELP_OFF),
        OPERATION(ENG_GET_HELP),
        OPERATION(ENG_DISCARD),
        OPERATION(ENG_SAVE_RETRY),
        OPERATION(ENG_SAVE),
        OPERATION(ENG_SNAPSHOT),
        OPERATION(ENG_GET_DISPLAY),
        OPERATION(ENG_KEY_TO_CODE),
        OPERATION(ENG_GET_ELEMENT_PTR),
        OPERATION(ENG_SET_MACRO_LIMIT),
        OPERATION(ENG_GET_MACRO_LIMIT),
        OPERATION(ENG_HOTKEY_L),
        OPERATION(ENG_HOTKEY_S),
        OPERATION(ENG_HOTKEY_A),
        OPERATION(ENG_GET_STATUS),
    };
    for (const auto& op : operations) {
        const char* name = headless::operation_name(op.code);
        // Stops the test on a null name, which must not reach the string comparison.
        ASSERT_NE(name, nullptr) << op.name;
        EXPECT_STREQ(name, op.name);
    }
    // Codes without an operation must give null and not a neighbour's name; 0xFFFF tries the upper
    // end of the range.
    for (uint16_t unknown : {6, 8, 13, 29, 43, 56, 62, 72, 0xFFFF}) {
        EXPECT_EQ(headless::operation_name(unknown), nullptr) << unknown;
    }
}

}  // namespace
