// The form as the whole program draws it, run through the headless runner: the schemes, the
// title, the selected looks, the Auto-SPACE label and the screen left behind at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_runs.h"
#include "support/headless_run.h"
#include "support/pc_support.h"

namespace {

using form_runs::run_form;
using form_runs::shown_value;
using support::Screen;

// The colour comparison below reads its base screen from this same golden file, so new contents
// here also change what that test demands.
TEST(FormScreen, UnlinkedFormShowsTheBuiltInValues) {
    const auto run = run_form("", {"--engine", "none"});
    EXPECT_TRUE(support::matches_golden(
        "unlinked_form.txt",
        support::dump_text(run.result, {"screen", "attrs", "cursor", "trace"})));
}

// Four ways into the monochrome scheme have to give one and the same picture. The cursor stays out
// of the golden file because its shape belongs to the machine: 0B0C on the MDA, 0607 on the
// others.
TEST(FormScreen, MonochromeSchemeDrawsTheBlockFrame) {
    const struct {
        std::vector<std::string> options;
        const char* cursor;
    } cases[] = {
        {{"--machine", "mda"}, "cursor 53 4 0B0C\n"},
        {{"--machine", "cga-co"}, "cursor 53 4 0607\n"},  // colour memory, no colour
        {{"--engine-set", "display=0x0200"}, "cursor 53 4 0607\n"},
        {{"--machine", "mda", "--engine-set", "display=0x0240"}, "cursor 53 4 0B0C\n"},
    };
    for (const auto& c : cases) {
        const auto run = run_form("", c.options);
        SCOPED_TRACE(run.what());
        EXPECT_TRUE(support::matches_golden("mono_form.txt",
                                            support::dump_text(run.result, {"screen", "attrs"})));
        EXPECT_EQ(run.dump("cursor"), c.cursor);
    }
}

// Every cell of two screens, with a rule for what the second must hold given the first.
template <typename Rule>
void expect_cells(const Screen& from, const Screen& to, const std::string& what, Rule rule) {
    // A failure here leaves only this helper, and the calling test goes on. The check comes first
    // because the loops below read cells of both screens.
    ASSERT_TRUE(from.complete() && to.complete()) << what;
    int differences = 0;
    for (int row = 0; row < Screen::ROWS; ++row) {
        for (int col = 0; col < Screen::COLUMNS; ++col) {
            // The copies start as the cell of the first screen, and the rule edits them by
            // reference into what the second must show. A rule that leaves them alone asks for an
            // identical cell.
            uint8_t ch = from.ch(col, row), attr = from.attr(col, row);
            rule(col, row, ch, attr);
            if (to.ch(col, row) == ch && to.attr(col, row) == attr) continue;
            if (++differences > 10) continue;
            ADD_FAILURE() << what << ": cell " << col << "," << row << " shows "
                          << int{to.ch(col, row)} << "/" << support::hex4(to.attr(col, row))
                          << ", expected " << int{ch} << "/" << support::hex4(attr);
        }
    }
}

TEST(FormScreen, ColourFormWithAnEngineDiffersOnlyInTheVersion) {
    const Screen unlinked(support::split_dumps(support::read_golden("unlinked_form.txt")));
    const auto linked = run_form("");
    expect_cells(unlinked, linked.screen, linked.what(),
                 [](int col, int row, uint8_t& ch, uint8_t&) {
                     // Row 2 has three blanks from column 13, nine letters of the name, two
                     // blanks, "Version " and "0.", which puts the first decimal at 13 + 3 + 9 + 2
                     // + 8 + 2 = 37. A difference in another cell fails the test.
                     if (row == 2 && col == 37) ch = '9';  // 0.00 becomes the engine's 0.90
                 });
    EXPECT_EQ(linked.screen.text(2, 13, 60), "   TapiKEYER  Version 0.90                      ");
}

TEST(FormScreen, GreyBarSchemeIsTheColourFormWithGreySelection) {
    const auto colour = run_form("");
    const auto grey = run_form("", {"--engine-set", "display=0x0300"});
    // Both sides are live runs, so no golden file is involved. The selected label 0x4F and the
    // accent 0x4B both end as 0x70, the edited value 0x4E as 0x74. The ifs can't chain, since none
    // of them tests for 0x70 or 0x74.
    expect_cells(colour.screen, grey.screen, grey.what(), [](int, int, uint8_t& ch, uint8_t& attr) {
        if (ch == 0xB0) ch = 0xB1;  // medium shade backdrop
        if (attr == 0x4F) attr = 0x70;
        if (attr == 0x4E) attr = 0x74;
        if (attr == 0x4B) attr = 0x70;
    });
}

TEST(FormScreen, SchemesAboveThreeAreMonochromeWithoutTheFrame) {
    const Screen mono(support::split_dumps(support::read_golden("mono_form.txt")));
    // The high byte is the scheme: 4, 5 and 255 here. The last answer also sets bit 7 of the low
    // byte, which must not show in the picture.
    for (const char* display : {"display=0x0400", "display=0x0500", "display=0xFF80"}) {
        const auto run = run_form("", {"--engine-set", display});
        expect_cells(mono, run.screen, run.what(),
                     [](int col, int row, uint8_t& ch, uint8_t& attr) {
                         // The border is columns 12 and 61 in rows 1 to 22, plus rows 1 and 22
                         // between those columns. The cells inside and outside it must still match
                         // the framed form.
                         const bool frame = (row >= 1 && row <= 22 && (col == 12 || col == 61)) ||
                                            ((row == 1 || row == 22) && col >= 12 && col <= 61);
                         if (frame) {
                             ch = ' ';
                             attr = 0x07;
                         }
                     });
    }
}

// The low byte of the word is the number before the point, the high byte the two digits after it:
// 0x5A00 gives 0 and 0x5A = 90, hence 0.90. The variant answers the negated word: 0x10000 - 0xFAFF
// = 0x0501, which reads 1.05 and changes the name to TapyKEYER.
TEST(FormScreen, VersionWordAndVariantTitle) {
    const struct {
        const char* version;
        const char* digits;
        bool variant;
    } cases[] = {
        {"version=0x5A00", "0.90", false}, {"version=0x0501", "1.05", false},
        {"version=0xFAFF", "1.05", true},  {"version=0", "0.00", false},
        {"version=0x6309", "9.99", false}, {"version=0x9CF7", "9.99", true},
    };
    for (const auto& c : cases) {
        // D selects the directory, whose prompt then shows; the name's label stays.
        const auto run = run_form("\"D\"", {"--engine-set", c.version});
        SCOPED_TRACE(run.what());
        const std::string name = c.variant ? "TapyKEYER" : "TapiKEYER";
        EXPECT_EQ(run.screen.text(2, 13, 60),
                  "   " + name + "  Version " + c.digits + "                      ");
        EXPECT_EQ(run.screen.text(15, 14, 35), "  " + name + " Directory ");
        EXPECT_EQ(run.screen.text(16, 14, 42), "  " + name + " file Name        ");

        // Selecting the file name puts its label in the selected look, so the variant's letter has
        // to appear there as well as in the unselected label checked above.
        const auto named = run_form("\"N\"", {"--engine-set", c.version});
        EXPECT_EQ(named.screen.text(15, 14, 35), "  " + name + " Directory ");
        EXPECT_EQ(named.screen.text(16, 14, 42), "  " + name + " file Name        ");
        EXPECT_EQ(named.screen.attr(14, 16), 0x4F);
        // Other labels hold an 'i' too; only these change.
        EXPECT_EQ(named.screen.text(5, 14, 35), "  KEY switch Interface");
    }
}

TEST(FormScreen, SelectedLooks) {
    struct Look {
        int row, from, to;
        const char* text;  // nullptr: any
        int attr;          // -1: any
    };
    const struct {
        const char* keys;
        std::vector<Look> looks;
        const char* cursor;
    } cases[] = {
        {"\"P\"",
         {{12, 14, 42, "  Code Pacing (Iambic)       ", 0x4F},
          {12, 43, 53, "        Yes", 0x4E},
          {12, 54, 59, " Sir! ", 0x4E}},
         "cursor 51 12 0607\n"},
        {"\"H\"",
         {{13, 14, 42, "  On-line Help (takes 4K)    ", 0x4F}, {13, 54, 59, " Sir! ", 0x4E}},
         "cursor 51 13 0607\n"},
        {"PgUp",
         {{8, 43, 53, "         12", 0x4E}, {8, 54, 59, " WPM  ", 0x4B}},
         "cursor 52 8 0607\n"},
        {"\"D\"", {{15, 36, 53, "          C:\\TAPKY", 0x4E}}, "cursor 46 15 0607\n"},
        // Items without a cursor: the interface, and the action items.
        {"Down", {{5, 14, 42, "  KEY switch Interface (\x1B\x1A)  ", 0x4F}}, "cursor hidden\n"},
        {"PgDn",
         {{20, 14, 34, "  Save only (\x11\xC4\xD9)    ", 0x4F}, {20, 35, 35, " ", 0x1B}},
         "cursor hidden\n"},
        {"PgDn Right",
         {{20, 36, 59, "  Quit, don't save (\x11\xC4\xD9)", 0x4F},
          {20, 14, 35, "  Save only           ", -1},
          {20, 17, 35, nullptr, 0x1B}},
         "cursor hidden\n"},
        // The macro prompt runs across the first two cells of the value.
        {"\"B\"",
         {{18, 14, 44, "  Biggest macro file (1,..128) ", 0x4F},
          {18, 45, 53, "        4", 0x4E},
          {18, 54, 59, " Kb   ", 0x4B}},
         "cursor 53 18 0607\n"},
        {"\"B\" Up",
         {{18, 14, 42, "  Biggest macro file size    ", -1},
          {18, 16, 16, "B", 0x1E},
          {18, 17, 42, nullptr, 0x1B},
          {18, 43, 53, "          4", 0x1F},
          {18, 54, 59, " Kb   ", 0x1B}},
         "cursor 51 17 0607\n"},
        // Deselected: the label, its hotkey letter and the bracketed part come back.
        {"\"H\" Up",
         {{13, 14, 23, nullptr, 0x1B},
          {13, 24, 24, "H", 0x1E},
          {13, 30, 35, "\xF9\xF9\xF9\xF9--", 0x1F},
          {13, 36, 42, ")      ", 0x1B},
          {13, 43, 53, "        Yes", 0x1F},
          {13, 54, 59, "      ", 0x1B}},
         "cursor 51 12 0607\n"},
    };
    for (const auto& c : cases) {
        const auto run = run_form(c.keys, {"--engine", "none"});
        SCOPED_TRACE(run.what());
        for (const Look& look : c.looks) {
            if (look.text != nullptr) {
                EXPECT_EQ(support::printable(run.screen.text(look.row, look.from, look.to)),
                          support::printable(look.text))
                    << "row " << look.row;
            }
            // The attribute is tested in the loop condition, so -1 skips the loop altogether. An
            // entry such as {20, 17, 35, nullptr, 0x1B} does the opposite: no text is compared,
            // and the 19 cells from 17 to 35 are checked for their attribute.
            for (int col = look.from; look.attr >= 0 && col <= look.to; ++col) {
                EXPECT_EQ(run.screen.attr(col, look.row), look.attr)
                    << "row " << look.row << " col " << col;
            }
        }
        EXPECT_EQ(run.dump("cursor"), c.cursor);
    }
}

// Blinking is bit 7 of the attribute: the hotkey letter goes from 0x1E to 0x9E and the rest of the
// label from 0x1B to 0x9B. Selecting the item replaces this with a steady 0x4F, and moving on with
// Down has to bring the blinking back.
TEST(FormScreen, AutoSpaceLabelBlinksWhileTheEngineSaysSo) {
    const struct {
        std::vector<std::string> options;
        const char* keys;
        uint8_t hotkey_attr;  // column 16 of row 11
        uint8_t label_attr;   // columns 17..25
    } cases[] = {
        {{"--engine-set", "status=1"}, "", 0x9E, 0x9B},
        {{"--engine-set", "status=0"}, "", 0x1E, 0x1B},
        {{"--engine", "none"}, "", 0x1E, 0x1B},
        {{"--engine-set", "status=1"}, "\"A\"", 0x4F, 0x4F},  // its prompt shows: not painted
        {{"--engine-set", "status=1"}, "\"A\" Down", 0x9E, 0x9B},
        {{"--machine", "mda", "--engine-set", "status=1"}, "", 0x8F, 0x87},
    };
    for (const auto& c : cases) {
        const auto run = run_form(c.keys, c.options);
        SCOPED_TRACE(run.what());
        EXPECT_EQ(run.screen.attr(16, 11), c.hotkey_attr);
        for (int col = 17; col <= 25; ++col)
            EXPECT_EQ(run.screen.attr(col, 11), c.label_attr) << col;
        EXPECT_EQ(run.screen.attr(26, 11) & 0x80, 0);  // only the ten cells of "Auto-SPACE"
        EXPECT_EQ(run.screen.text(11, 16, 25), "Auto-SPACE");
    }
}

TEST(FormScreen, KeyAndInterfaceTextsOfEveryCountAndInterface) {
    const char* const names[10] = {"KBD",  "GAME", "COM1", "COM2", "COM3",
                                   "COM4", "LPT1", "LPT2", "LPT3", "LPT4"};
    for (int count = 1; count <= 2; ++count) {
        for (int interface = 0; interface < 10; ++interface) {
            const auto run = run_form("",
                                      {"--engine-set", "keys=" + std::to_string(count),
                                       "--engine-set", "interface=" + std::to_string(interface)},
                                      "screen,attrs");
            SCOPED_TRACE(run.what());
            EXPECT_EQ(shown_value(run.screen, 0), std::to_string(count));
            EXPECT_EQ(shown_value(run.screen, 1), names[interface]);
            // Interface 0 names keyboard keys, the other nine name Left and Right. For those the
            // separator follows the count: a comma with one key, a colon with two.
            const char* keys = count == 1 ? (interface == 0 ? "R_Shf" : "Left,Right")
                                          : (interface == 0 ? "<;>:<'>" : "Left:Right");
            EXPECT_EQ(shown_value(run.screen, 2), keys);
        }
    }
    // Answers without a key text keep the built-in count and interface.
    for (const char* answer : {"keys=0", "keys=7", "interface=10", "interface=255"}) {
        // The built-in pair is 2 and KBD, so the key text has to be the one for count 2 with
        // interface 0. An answer of 0 is refused as a count though it is a valid interface, and 10
        // is the first number past the ten names.
        const auto run = run_form("", {"--engine-set", answer}, "screen,attrs");
        EXPECT_EQ(shown_value(run.screen, 0), "2") << run.what();
        EXPECT_EQ(shown_value(run.screen, 1), "KBD") << run.what();
        EXPECT_EQ(shown_value(run.screen, 2), "<;>:<'>") << run.what();
    }
    const auto undefined = run_form(
        "", {"--engine-set", "keymap=0x0048,0x0027,0x0001,0,0,0", "--engine-set", "keys=2"},
        "screen,attrs");
    // Read by columns because shown_value would drop the leading blank: the text fills all 11
    // columns from 43 to 53.
    EXPECT_EQ(undefined.screen.text(6, 43, 53), " Undefined ") << undefined.what();
}

TEST(FormScreen, EngineTextsAsShown) {
    const auto run = run_form("", {"--engine-set", "dir=C:", "--engine-set", "name=ABC.EXE",
                                   "--engine-set", "macro=XY.TPM"});
    SCOPED_TRACE(run.what());
    EXPECT_EQ(run.screen.text(15, 36, 53), "               C:\\");
    EXPECT_EQ(run.screen.text(16, 43, 59), "        ABC.EXE  ");
    // XY.TPM is not taken over and the built-in DEF stays, while the three-letter ABC above is
    // shown. The base name ends in column 53 and the extension follows in 54 to 57.
    EXPECT_EQ(run.screen.text(17, 43, 59), "        DEF.TPM  ");
    const auto unnamed =
        run_form("", {"--engine-set", "name=ABC", "--engine-set", "dir=C:\\A23456789012345678"});
    // The directory answered is 21 characters long, three more than the 18 columns from 36 to 53,
    // and the built-in one shows instead. The name without an extension gives way to TPK.
    EXPECT_EQ(unnamed.screen.text(15, 36, 53), "          C:\\TAPKY");
    EXPECT_EQ(unnamed.screen.text(16, 43, 53), "        TPK");
}

// The last key ends the form; `before` leaves the same item selected without ending it.
struct Ending {
    const char* name;
    const char* before;
    const char* keys;
    bool quits;
};

TEST(StopSequence, ScreenLeftBehindUnderEachScheme) {
    const Ending endings[] = {
        {"Run by hotkey", "PgDn Down", "\"R\"", false},
        {"Run by Enter", "PgDn Down", "PgDn Down Enter", false},
        {"Quit by hotkey", "PgDn Right", "\"q\"", true},
        {"Quit by Enter", "PgDn Right", "PgDn Right Enter", true},
    };
    const struct {
        std::vector<std::string> options;
        // This follows the scheme and not the machine: the MDA scrolls once the preference asks
        // for colour, and scheme 4 scrolls although it is drawn with monochrome attributes. The
        // cursor shape goes the other way, so the MDA keeps 0B0C even under the colour scheme.
        bool scrolls_on_quit;
        const char* shape;
    } schemes[] = {
        {{"--engine", "none"}, true, "0607"},
        {{"--machine", "mda", "--engine", "none"}, false, "0B0C"},
        {{"--machine", "cga-co"}, false, "0607"},
        {{"--engine-set", "display=0x0200"}, false, "0607"},
        {{"--engine-set", "display=0x0300"}, true, "0607"},
        {{"--engine-set", "display=0x0400"}, true, "0607"},
        {{"--machine", "mda", "--engine-set", "display=0x0100"}, true, "0B0C"},
    };
    for (const auto& scheme : schemes) {
        for (const Ending& ending : endings) {
            const auto before = run_form(ending.before, scheme.options);
            const auto after = run_form(ending.keys, scheme.options);
            SCOPED_TRACE(after.what());
            // If the program has not ended, the screen is still the open form and the comparisons
            // below would say nothing about the ending.
            ASSERT_TRUE(after.ended());
            EXPECT_EQ(after.dump("cursor"), std::string("cursor 0 23 ") + scheme.shape + "\n");
            for (int col = 0; col < 80; ++col) {
                EXPECT_EQ(after.screen.ch(col, 24), ' ') << "col " << col;
                EXPECT_EQ(after.screen.attr(col, 24), 0x07) << "col " << col;
            }
            // With a shift of 1, row 0 of the form has gone off the top and row 23 shows what was
            // row 24. The Run endings don't scroll, so their shift is 0 under each scheme.
            const int shift = ending.quits && scheme.scrolls_on_quit ? 1 : 0;
            for (int row = 0; row < 24; ++row) {
                EXPECT_EQ(after.screen.text(row), before.screen.text(row + shift)) << "row " << row;
                for (int col = 0; col < 80; ++col) {
                    // ASSERT_EQ ends the whole test at the first wrong attribute, so the schemes
                    // and endings still to come are not run. With EXPECT_EQ one screen could
                    // report up to 24 * 80 = 1920 cells.
                    ASSERT_EQ(after.screen.attr(col, row), before.screen.attr(col, row + shift))
                        << "row " << row << " col " << col;
                }
            }
            const auto lines = support::trace_lines(after.dump("trace"));
            ASSERT_FALSE(lines.empty());
            // With position 0, rfind can match only at the start of the line, which makes this a
            // prefix test. ENG_SYNC has to be the last call of the trace, whichever way the form
            // ended.
            EXPECT_EQ(lines.back().rfind("ENG_SYNC 0000 0000 0000", 0), 0u);
            EXPECT_EQ(after.sent("ENG_DISCARD"), ending.quits);
        }
    }
}

}  // namespace
