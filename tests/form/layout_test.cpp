// The item table as layout_items completes it, and the colour scheme the engine's display
// preference chooses.
#include <gtest/gtest.h>

#include <string>

#include "form/colors.h"
#include "form/form_items.h"
#include "form_fixture.h"
#include "pcmodel/pc.h"
#include "screen/screen_state.h"
#include "support/pc_support.h"

namespace {

using form_test::TestEngine;
using pcmodel::Pc;
using pcmodel::Profile;

// The text must not be longer than the width, because the unsigned difference would wrap to a huge
// count. "  Run" with width 22 gets 17 blanks.
std::string padded(const std::string& text, size_t width) {
    return text + std::string(width - text.size(), ' ');
}

TEST(Layout, HotkeysColumnsAndLabels) {
    Pc pc;
    form_test::open_form(pc, nullptr);
    EXPECT_STREQ(hotkey_letters, "KICWFLAPHDNMBSRQT");

    const struct {
        int16_t hotkey_col;
        int16_t value_col;
        int16_t value_width;
        const char* label;  // after the '@' is gone, without the blanks behind
        // The full width with the blanks. Most labels run from column 14 up to their value, so 43
        // - 14 = 29, and the directory has 36 - 14 = 22 because its value starts further left. The
        // actions in the right half take 24 columns, 36 to 59.
        size_t label_len;
    } items[ITEM_COUNT] = {
        {26, 43, 11, "  Number of KEYs", 29},
        {27, 43, 11, "  KEY switch Interface", 29},
        {16, 43, 11, "  Choose dot+dash KEYs", 29},
        {16, 43, 11, "  Words-per-Minute", 29},
        {21, 43, 11, "  Tone Frequency", 29},
        {16, 43, 11, "  Letter timeout", 29},
        {16, 43, 11, "  Auto-SPACE timeout", 29},
        {21, 43, 11, "  Code Pacing", 29},
        {24, 43, 11, "  On-line Help (\xF9\xF9\xF9\xF9--)", 29},
        {26, 36, 18, "  TapiKEYER Directory", 22},
        {31, 43, 11, "  TapiKEYER file Name", 29},
        {24, 43, 11, "  Default Macro file name", 29},
        {16, 43, 11, "  Biggest macro file size", 29},
        {16, 43, 11, "  Save only", 22},
        {16, 43, 11, "  Run", 22},
        {38, 43, 11, "  Quit, don't save", 24},
        {38, 43, 11, "  Test this setup", 24},
    };
    for (int16_t i = 0; i < ITEM_COUNT; ++i) {
        const FormItem& it = form_items[i];
        EXPECT_EQ(it.hotkey_col, items[i].hotkey_col) << "item " << i;
        EXPECT_EQ(it.value_col, items[i].value_col) << "item " << i;
        EXPECT_EQ(it.value_width, items[i].value_width) << "item " << i;
        EXPECT_EQ(std::string(it.label), padded(items[i].label, items[i].label_len))
            << "item " << i;
        // The letter at the hotkey column of the label is the item's hotkey.
        const int16_t start = it.action_col != 0 ? it.action_col : LABEL_COL;
        // Hotkey columns count from the left edge of the screen, so the start of the label has to
        // come off first. For "Number of KEYs" 26 - 14 = 12 is the K; for "Quit, don't save",
        // which starts at column 36, 38 - 36 = 2 is the Q.
        EXPECT_EQ(it.label[it.hotkey_col - start], hotkey_letters[i]) << "item " << i;
        // Only the help label has a bracketed part with a look of its own. Its first character
        // after the bracket is number 16 of the label, so 14 + 16 = 30, and the six characters up
        // to the closing bracket end at column 35.
        EXPECT_EQ(it.bracket_col, i == item::help ? 30 : 0) << "item " << i;
    }
    EXPECT_EQ(form_items[item::help].bracket_len, 6);
    EXPECT_EQ(std::string(plain_pacing_prompt), padded("  Code Pacing", 29));
}

TEST(Layout, CursorOffsetsFollowTheValueTexts) {
    Pc pc;
    form_test::open_form(pc, nullptr);
    // The first non-blank character of each value; 0 where there is no cursor.
    const int16_t offsets[ITEM_COUNT] = {1, 0, 0, 2, 3, 3, 3, 3, 3, 8, 3, 3, 1, 0, 0, 0, 0};
    for (int16_t i = 0; i < ITEM_COUNT; ++i) {
        // The offset counts back from column 54, just past the value, because values are
        // right-aligned. The 12 of Words-per-Minute has offset 2 and its cursor at column 52;
        // C:\TAPKY has 8 and column 46.
        EXPECT_EQ(form_items[i].edit_offset, offsets[i]) << "item " << i;
    }
}

// The test below walks this struct as a plain run of bytes, so each member has to stay a uint8_t.
// The tables and the list of globals are filled by position and must keep this order.
struct Roles {
    uint8_t backdrop, backdrop_fill, shadow, shadow_fill, frame, title, label, hotkey, value, units,
        select, edit, accent;
};
constexpr Roles colour{0x07, 0xB0, 0x07, 0x20, 0x19, 0x1F, 0x1B,
                       0x1E, 0x1F, 0x1B, 0x4F, 0x4E, 0x4B};
constexpr Roles grey_bar{0x07, 0xB1, 0x07, 0x20, 0x19, 0x1F, 0x1B,
                         0x1E, 0x1F, 0x1B, 0x70, 0x74, 0x70};
constexpr Roles mono{0x07, 0x20, 0x07, 0x20, 0x07, 0x0F, 0x07, 0x0F, 0x0F, 0x07, 0x70, 0x70, 0x70};

// The high byte picks the scheme, and 0 leaves the choice to the machine. In the low byte 0x80
// turns snow checking on and 0x40 turns it off, with 0x40 winning when both are set: 0x00C0 gives
// 0x00 even on the CGA. With neither bit set it stays as the machine has it.
TEST(Colors, DisplayPreferenceChoosesSchemeRolesAndRetraceWaiting) {
    const struct {
        Profile machine;
        uint16_t preference;
        int16_t scheme;
        uint8_t snow_check;
        const Roles* roles;
    } cases[] = {
        {Profile::vga, 0x0000, SCHEME_COLOR, 0x00, &colour},
        {Profile::cga, 0x0000, SCHEME_COLOR, 0xFF, &colour},  // snow checking as found
        {Profile::mda, 0x0000, SCHEME_MONO, 0x00, &mono},
        {Profile::cga_co, 0x0000, SCHEME_MONO, 0x00, &mono},  // colour memory, no colour
        {Profile::vga, 0x0300, SCHEME_GREY_BAR, 0x00, &grey_bar},
        {Profile::vga, 0x0200, SCHEME_MONO, 0x00, &mono},
        {Profile::mda, 0x0100, SCHEME_COLOR, 0x00, &colour},
        {Profile::vga, 0x0400, 4, 0x00, &mono},
        {Profile::vga, 0x0500, 5, 0x00, &mono},
        {Profile::vga, 0xFF00, 255, 0x00, &mono},
        {Profile::cga, 0x0040, SCHEME_COLOR, 0x00, &colour},
        {Profile::vga, 0x0080, SCHEME_COLOR, 0xFF, &colour},
        {Profile::cga, 0x00C0, SCHEME_COLOR, 0x00, &colour},
        {Profile::vga, 0x00C0, SCHEME_COLOR, 0x00, &colour},
        {Profile::cga, 0x003F, SCHEME_COLOR, 0xFF, &colour},  // other bits say nothing
        {Profile::vga, 0x033F, SCHEME_GREY_BAR, 0x00, &grey_bar},
        {Profile::mda, 0x0380, SCHEME_GREY_BAR, 0xFF, &grey_bar},
    };
    for (const auto& c : cases) {
        Pc pc(c.machine);
        TestEngine engine;
        // The answer has to be in place before open_form, which is where the form picks its
        // scheme.
        engine.answers[ENG_GET_DISPLAY] = c.preference;
        form_test::open_form(pc, &engine);
        const std::string what = std::string(pcmodel::profile_info(c.machine).name) +
                                 " display 0x" + support::hex4(c.preference);
        EXPECT_EQ(display_scheme, c.scheme) << what;
        EXPECT_EQ(screen.snow_check, c.snow_check) << what;
        const Roles& r = *c.roles;
        const Roles got{attr_backdrop, fill_backdrop, attr_shadow, fill_shadow, attr_frame,
                        attr_title,    attr_label,    attr_hotkey, attr_value,  attr_units,
                        attr_select,   attr_edit,     attr_accent};
        const uint8_t* want = &r.backdrop;
        const uint8_t* have = &got.backdrop;
        // The role number in a failure is the position in Roles counted from 0, so role 10 is
        // select and role 12 accent.
        for (size_t k = 0; k < sizeof(Roles); ++k) {
            EXPECT_EQ(have[k], want[k]) << what << " role " << k;
        }
    }
}

}  // namespace
