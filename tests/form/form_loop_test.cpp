// The form loop's key table, driven through the whole program with typed keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_fixture.h"
#include "form_runs.h"
#include "pcmodel/keyboard_layout.h"
#include "support/headless_run.h"

namespace {

using form_runs::run_form;
using form_runs::selected_item;
using form_runs::shown_value;

// The keys member is a borrowed pointer, so its text must outlive the call to check.
struct KeyCase {
    const char* keys;
    int selected;                       // the item selected afterwards
    std::vector<const char*> sent;      // trace lines that start so, in this order
    // As prefixes these also cover longer names: ENG_SET bars each set operation, and ENG_SAVE
    // bars ENG_SAVE_RETRY too.
    std::vector<const char*> not_sent;  // no trace line starts so
    bool ended = false;
};

// True when the lines that start with each of `calls` appear in that order.
bool sent_in_order(const std::vector<std::string>& lines, const std::vector<const char*>& calls) {
    // The index never moves back and steps past each match, so a call listed twice needs two
    // lines: ENG_SAVE listed twice fails on a single save. Unlisted lines in between are skipped,
    // and an empty list passes.
    size_t at = 0;
    for (const char* call : calls) {
        while (at < lines.size() && lines[at].rfind(call, 0) != 0) ++at;
        if (at == lines.size()) return false;
        ++at;
    }
    return true;
}

void check(const KeyCase& c, const std::vector<std::string>& options = {}) {
    const auto run = run_form(c.keys, options);
    SCOPED_TRACE(run.what());
    EXPECT_EQ(run.ended(), c.ended) << run.dump("state");
    // An ending that sent ENG_DISCARD leaves the screen shifted by one row, so the selected item
    // has to be looked for one row off. An ending without it, as after R, does not shift the
    // screen.
    const bool scrolled = run.ended() && run.sent("ENG_DISCARD");
    EXPECT_EQ(selected_item(run.screen, scrolled ? 1 : 0), c.selected);
    const auto lines = support::trace_lines(run.dump("trace"));
    EXPECT_TRUE(sent_in_order(lines, c.sent)) << run.trace();
    for (const char* call : c.not_sent) EXPECT_FALSE(run.sent(call)) << call << '\n' << run.trace();
}

// Item 0 is selected at the start and there are 17 items, so Up from 0 wraps to 16. PgUp and PgDn
// go to fixed items, 3 and 13, and a second press stays there. Reaching an action item must not
// run it, hence ENG_SAVE is barred.
TEST(FormLoop, MovingTheSelection) {
    const KeyCase cases[] = {
        {"Tab", 1, {}, {}},
        {"Down", 1, {}, {}},
        {"Enter", 1, {}, {}},
        {"Up", 16, {}, {}},
        {"S-Tab", 16, {}, {}},
        {"Up Tab", 0, {}, {}},
        {"Up Down", 0, {}, {}},
        {"PgUp", 3, {}, {}},
        {"PgDn", 13, {}, {"ENG_SAVE"}},
        {"PgDn PgUp", 3, {}, {}},
        {"PgUp PgUp", 3, {}, {}},
        {"PgDn PgDn", 13, {}, {"ENG_SAVE"}},
        {"Down Down Down Down Down Down Down Down Down Down Down Down Down", 13, {}, {}},
    };
    for (const KeyCase& c : cases) check(c);
}

// Items 13 to 16 stand in two columns, 13 and 14 beside 15 and 16. Left and Right both swap the
// column and keep the row, so from 13 either key gives 15, and from 14 two presses of Right lead
// back to 14.
TEST(FormLoop, LeftAndRightSwitchTheActionColumns) {
    const KeyCase cases[] = {
        {"PgDn Right", 15, {}, {}},
        {"PgDn Left", 15, {}, {}},
        {"PgDn Right Left", 13, {}, {}},
        {"PgDn Down Right", 16, {}, {}},
        {"PgDn Down Left", 16, {}, {}},
        {"PgDn Down Right Right", 14, {}, {}},
        // The stepping keys do nothing on an action item.
        {"PgDn Space \"+\" \"=\" BS \"-\"", 13, {}, {"ENG_SAVE"}},
        {"PgDn Down Space \"+\" \"=\" BS \"-\"", 14, {}, {}},
        {"PgDn Right Space \"+\" \"=\" BS \"-\"", 15, {}, {"ENG_DISCARD"}},
        // The keys item is an action item too, and one that holds a value.
        {"Down Down Left Right Space \"+\" \"=\" BS \"-\"", 2, {}, {"ENG_CAPTURE_BEGIN"}},
        {"Down Down Enter", 2, {"ENG_CAPTURE_BEGIN"}, {}},
        {"Down Down Esc", 2, {"ENG_SET_KEYMAP"}, {"ENG_CAPTURE_BEGIN"}},
    };
    for (const KeyCase& c : cases) check(c);
}

TEST(FormLoop, ItemsShownButNotChangedIgnoreStepsAndTyping) {
    const KeyCase cases[] = {
        {"Space \"+\" \"=\" Right BS \"-\" Left \"5\" \"X\" \"y\" F1 A-x",
         0,
         {},
         {"ENG_SET_SWITCHES"}},
        {"Down Space \"+\" \"=\" Right BS \"-\" Left \"5\" \"X\" F1", 1, {}, {"ENG_SET_SWITCHES"}},
        {"\"B\" Space \"+\" \"=\" Right BS \"-\" Left \"5\" \"X\"",
         12,
         {},
         {"ENG_SET_MACRO_LIMIT"}},
    };
    for (const KeyCase& c : cases) {
        check(c);
        // The second run presets WPM to 30, so the value on screen must come from the engine and
        // not from the program's own 12, and it must survive the keys.
        const auto run = run_form(c.keys, {"--engine-set", "wpm=30"});
        EXPECT_EQ(shown_value(run.screen, 0), "2") << run.what();
        EXPECT_EQ(shown_value(run.screen, 1), "KBD") << run.what();
        EXPECT_EQ(run.screen.text(18, 45, 53), "        4") << run.what();
        EXPECT_EQ(shown_value(run.screen, 3), "30") << run.what();
    }
}

// With two states, a step of plus one and a step of minus one both flip the value, so all seven
// keys do the same: from Yes, one press gives No and two give Yes again.
TEST(FormLoop, SteppingAYesNoItemCallsItWithPlusOrMinusOne) {
    const char* const steps[] = {"\"+\"", "Space", "\"=\"", "Right", "\"-\"", "BS", "Left"};
    for (const char* step : steps) {
        // c_str() points into a temporary string that lives to the end of this statement; keeping
        // the case in a variable would leave keys dangling. The last word of the call is the new
        // state, 0000 for No.
        check({(std::string("\"P\" ") + step).c_str(),
               7,
               {"ENG_SET_SWITCHES 0000 0002 0000"},
               {"ENG_SET_SWITCHES 0000 0002 0001"}});
        check({(std::string("\"P\" ") + step + " " + step).c_str(),
               7,
               {"ENG_SET_SWITCHES 0000 0002 0000", "ENG_SET_SWITCHES 0000 0002 0001"},
               {}});
        // Help has an operation for each state instead of a value word.
        check({(std::string("\"H\" ") + step).c_str(), 8, {"ENG_HELP_OFF"}, {"ENG_HELP_ON"}});
    }
}

TEST(FormLoop, NumbersAndTextsReceiveTheStepKeyItself) {
    // Space and Backspace as first keys empty the field, Right moves the edit cursor, Del
    // deletes under it: the editor got the key, not a step.
    const struct {
        const char* keys;
        int row, from, to;
        const char* field;
        const char* cursor;
    } cases[] = {
        {"PgUp Space", 8, 52, 53, "  ", "cursor 52 8 0607\n"},
        {"PgUp BS", 8, 52, 53, "  ", "cursor 52 8 0607\n"},
        {"PgUp Right", 8, 52, 53, "12", "cursor 53 8 0607\n"},
        {"PgUp Del", 8, 52, 53, "2 ", "cursor 52 8 0607\n"},
        {"\"F\" \"+\"", 9, 49, 53, "  250", "cursor 51 9 0607\n"},  // no number, no edit key
        {"\"N\" Space", 16, 51, 53, "   ", "cursor 51 16 0607\n"},
        {"\"N\" Right", 16, 51, 53, "TPK", "cursor 52 16 0607\n"},
    };
    // Exact columns show the blanks: Del on 12 moves the 2 left and leaves a blank behind it, with
    // the cursor still at 52.
    for (const auto& c : cases) {
        const auto run = run_form(c.keys, {"--engine", "none"});
        EXPECT_EQ(run.screen.text(c.row, c.from, c.to), c.field) << run.what();
        EXPECT_EQ(run.dump("cursor"), c.cursor) << run.what();
    }
}

// These letters, large or small, select an item without running anything. On a Yes/No item its own
// Y and N come before the hotkeys, so N on item 7 sets No instead of going to item 10.
TEST(FormLoop, HotkeyLettersSelectTheirItems) {
    const KeyCase cases[] = {
        {"\"I\"", 1, {}, {}},
        {"\"W\"", 3, {}, {}},
        {"\"w\"", 3, {}, {}},
        {"\"F\"", 4, {}, {}},
        {"\"L\"", 5, {}, {}},
        {"\"A\"", 6, {}, {}},
        {"\"P\"", 7, {}, {}},
        {"\"H\"", 8, {}, {}},
        {"\"D\"", 9, {}, {}},
        {"\"N\"", 10, {}, {}},
        {"\"M\"", 11, {}, {}},
        {"\"B\"", 12, {}, {}},
        {"PgUp \"K\"", 0, {}, {}},
        {"PgUp \"k\"", 0, {}, {}},
        {"\"B\" \"I\"", 1, {}, {}},
        // A Yes/No item takes Y and N; elsewhere N is the name's hotkey and Y nothing.
        {"PgUp \"N\"", 10, {}, {}},
        {"PgUp \"Y\"", 3, {}, {"ENG_SET_WPM"}},
        {"PgDn \"Y\"", 13, {}, {"ENG_SAVE"}},
        {"PgDn \"N\"", 10, {}, {"ENG_SAVE"}},
        {"\"P\" \"N\"", 7, {"ENG_SET_SWITCHES 0000 0002 0000"}, {}},
        {"\"P\" \"n\" \"Y\"",
         7,
         {"ENG_SET_SWITCHES 0000 0002 0000", "ENG_SET_SWITCHES 0000 0002 0001"},
         {}},
        {"\"H\" \"Y\"", 8, {"ENG_HELP_ON"}, {"ENG_HELP_OFF"}},
        {"\"H\" \"N\"", 8, {"ENG_HELP_OFF"}, {}},
        // Keys without a character never select an item.
        {"A-w", 0, {}, {}},
        {"A-s", 0, {}, {"ENG_SAVE"}},
        {"F1 F10 Home End Ins", 0, {}, {}},
        {"0x1E00", 0, {}, {}},
    };
    for (const KeyCase& c : cases) check(c);
}

// S leaves the program running, R and Q end it, and of these Q alone sends ENG_DISCARD. Enter on
// items 13, 14 and 15 has the same effect as their letters.
TEST(FormLoop, ActionHotkeysSelectAndRun) {
    const KeyCase cases[] = {
        {"\"S\"", 13, {"ENG_SAVE"}, {"ENG_DISCARD"}},
        {"\"s\" \"S\"", 13, {"ENG_SAVE", "ENG_SAVE"}, {}},
        {"\"R\"", 14, {}, {"ENG_DISCARD", "ENG_SAVE"}, true},
        {"PgUp \"r\"", 14, {}, {"ENG_DISCARD"}, true},
        {"\"Q\"", 15, {"ENG_DISCARD"}, {"ENG_SAVE"}, true},
        {"\"C\"", 2, {"ENG_CAPTURE_BEGIN", "ENG_CAPTURE_END"}, {}},
        {"PgDn Enter", 13, {"ENG_SAVE"}, {}},
        {"PgDn Down Enter", 14, {}, {"ENG_DISCARD"}, true},
        {"PgDn Right Enter", 15, {"ENG_DISCARD"}, {}, true},
        // Keys after the ending are never read.
        {"\"R\" \"Q\"", 14, {}, {"ENG_DISCARD"}, true},
    };
    for (const KeyCase& c : cases) check(c);

    const auto test = run_form("\"T\"");
    EXPECT_EQ(test.screen.text(21, 14, 20), " <Esc> ") << test.what();
    EXPECT_FALSE(test.ended()) << test.what();
}

// On a text item W, Q, R, S and M are characters of the value, not hotkeys; Esc then cancels, so
// no path is sent.
TEST(FormLoop, TextItemsTakeEveryLetter) {
    const KeyCase cases[] = {
        {"\"D\" \"W\" Esc", 9, {}, {"ENG_SET_PROGRAM_PATH"}},
        {"\"D\" \"Q\" Esc", 9, {}, {"ENG_DISCARD"}},
        {"\"N\" \"R\" Esc", 10, {}, {}},
        {"\"M\" \"S\" Esc", 11, {}, {"ENG_SAVE"}},
        {"\"M\" \"MMM\" Esc", 11, {}, {}},
        // The keys of the table still move away and the Ctrl keys still reach the engine.
        {"\"D\" Down", 10, {}, {}},
        {"\"D\" PgDn", 13, {}, {}},
        {"\"N\" Up", 9, {}, {}},
        {"\"M\" Tab", 12, {}, {}},
        {"\"D\" C-a", 9, {"ENG_HOTKEY_A", "ENG_PLAY_CODE 0007"}, {}},
    };
    for (const KeyCase& c : cases) check(c);
    // The selection alone would not show whether a typed letter was kept, so the values are read
    // back after two cancelled edits in one run.
    const auto run = run_form("\"D\" \"W\" Esc \"N\" \"R\" Esc");
    EXPECT_EQ(shown_value(run.screen, 9), "C:\\TAPKY") << run.what();
    EXPECT_EQ(shown_value(run.screen, 10), "TPK") << run.what();
    EXPECT_FALSE(run.ended()) << run.what();
}

// Typing 2 over the first digit of 12 gives 22, sent as 0016. The editor commits first, and the
// key that ended it is then handled from item 3: Down gives 4, Up gives 2. For S the order
// matters, as the save must follow the new speed.
TEST(FormLoop, AKeyAnEditorEndsOnIsHandledNext) {
    const KeyCase cases[] = {
        {"PgUp \"2\" Down", 4, {"ENG_SET_WPM 0016"}, {}},
        {"PgUp \"2\" Up", 2, {"ENG_SET_WPM 0016"}, {}},
        {"PgUp \"2\" PgDn", 13, {"ENG_SET_WPM 0016"}, {"ENG_SAVE"}},
        {"PgUp \"2\" Enter", 4, {"ENG_SET_WPM 0016"}, {}},
        {"PgUp \"2\" Tab", 4, {"ENG_SET_WPM 0016"}, {}},
        // A hotkey letter typed into a number ends it; the jump follows.
        {"PgUp \"2S\"", 13, {"ENG_SET_WPM 0016", "ENG_SAVE"}, {}},
        {"\"N\" Space \"ABC\" Down", 11, {"ENG_SET_PROGRAM_PATH"}, {"ENG_SET_MACRO_PATH"}},
    };
    for (const KeyCase& c : cases) check(c);
}

// Enter moves on to the next item, so Up comes back before Esc. WPM 20 goes out as 0014 and the
// starting 12 as 000C. Esc sends the starting value even if nothing changed, as for Help. The four
// action items, visited in the order 13, 15, 16, 14, ignore it.
TEST(FormLoop, EscGoesBackToTheValueOfTheStart) {
    const KeyCase cases[] = {
        {"PgUp \"20\" Enter Up Esc", 3, {"ENG_SET_WPM 0014", "ENG_SET_WPM 000C"}, {}},
        // Saving does not renew what Esc goes back to.
        {"PgUp \"20\" Enter \"S\" PgUp Esc",
         3,
         {"ENG_SET_WPM 0014", "ENG_SAVE", "ENG_SET_WPM 000C"},
         {}},
        {"\"H\" Esc", 8, {"ENG_HELP_ON"}, {"ENG_HELP_OFF"}},
        {"\"H\" \"N\" Esc", 8, {"ENG_HELP_OFF", "ENG_HELP_ON"}, {}},
        {"Esc",
         0,
         {"ENG_SYNC", "ENG_SET_SWITCHES 0000 0002 0001", "ENG_GET_SWITCHES", "ENG_SET_KEYMAP"},
         {}},
        {"PgDn Esc Right Esc Down Esc Right Esc", 14, {}, {"ENG_SET", "ENG_SAVE", "ENG_DISCARD"}},
        {"\"N\" Space \"ABC\" Enter Up Esc",
         10,
         {"ENG_SET_PROGRAM_PATH", "ENG_SET_PROGRAM_PATH"},
         {"ENG_SET_MACRO_PATH"}},
    };
    for (const KeyCase& c : cases) check(c);

    // The two path calls in the case above look alike by prefix, so this run checks the restored
    // name itself, on the screen and in the settings dump.
    const auto name = run_form("\"N\" Space \"ABC\" Enter Up Esc", {},
                               "screen,attrs,cursor,state,trace,settings");
    EXPECT_EQ(shown_value(name.screen, 10), "TPK") << name.what();
    EXPECT_NE(name.dump("settings").find("name = TPK.EXE\n"), std::string::npos)
        << name.dump("settings");

    // Unlinked, the switches read back are the ones just sent.
    const auto unlinked = run_form("Esc", {"--engine", "none"});
    EXPECT_EQ(shown_value(unlinked.screen, 0), "2");
    EXPECT_EQ(shown_value(unlinked.screen, 1), "KBD");
    EXPECT_EQ(shown_value(unlinked.screen, 2), "<;>:<'>");
    EXPECT_EQ(unlinked.screen.text(12, 14, 42), "  Code Pacing                ");
    EXPECT_TRUE(unlinked.sent("ENG_SET_SWITCHES 0000 0002 0001")) << unlinked.trace();
}

// With keys=2 the prompt gains (Bug) or (Iambic) when pacing is changed; with keys=1 it stays
// plain. Down leaves the item, which brings back the plain label and turns the attribute from 0x4F
// to 0x1B, while the value stays No.
TEST(FormLoop, PacingPromptFollowsEverySwitchChange) {
    const struct {
        const char* keys_preset;
        const char* keys;
        std::string prompt;  // or label, as shown in columns 14..42
        std::string value;
        uint8_t attr;  // of column 14
    } cases[] = {
        {"keys=2", "\"P\" \"N\"", "  Code Pacing (Bug)", "No", 0x4F},
        {"keys=2", "\"P\" \"N\" \"Y\"", "  Code Pacing (Iambic)", "Yes", 0x4F},
        {"keys=1", "\"P\" \"N\"", "  Code Pacing", "No", 0x4F},
        {"keys=1", "\"P\" \"N\" \"Y\"", "  Code Pacing", "Yes", 0x4F},
        {"keys=2", "\"P\" \"N\" Down", "  Code Pacing", "No", 0x1B},
    };
    for (const auto& c : cases) {
        const auto run = run_form(c.keys, {"--engine-set", c.keys_preset});
        // Columns 14 to 42 are 29 wide: "  Code Pacing (Bug)" has 19 characters and gets 10
        // blanks, which shows that no tail of a longer prompt remains. A prompt over 29 characters
        // would wrap the unsigned count.
        EXPECT_EQ(run.screen.text(12, 14, 42), c.prompt + std::string(29 - c.prompt.size(), ' '))
            << run.what();
        EXPECT_EQ(shown_value(run.screen, 7), c.value) << run.what();
        EXPECT_EQ(run.screen.attr(14, 12), c.attr) << run.what();
    }
}

TEST(EngineHotkeys, CtrlKeysSoundTheEnginesAnswer) {
    const struct {
        const char* key;
        const char* operation;
    } keys[] = {{"C-a", "ENG_HOTKEY_A"}, {"C-l", "ENG_HOTKEY_L"}, {"C-s", "ENG_HOTKEY_S"}};
    // An answer of 0 gives tone 0007 and the others give 0073, the codes 7 and 115 of ok_tone and
    // error_tone. 0x8000 covers a word that is negative when read as signed.
    const struct {
        std::vector<std::string> options;
        const char* tone;
    } answers[] = {
        {{"--engine-set", "hotkeys=0"}, "ENG_PLAY_CODE 0007"},
        {{"--engine-set", "hotkeys=1"}, "ENG_PLAY_CODE 0073"},
        {{"--engine-set", "hotkeys=0x8000"}, "ENG_PLAY_CODE 0073"},
        {{"--engine", "none"}, "ENG_PLAY_CODE 0007"},  // the gate answers the 0 it was given
    };
    for (const auto& answer : answers) {
        for (const auto& key : keys) {
            const char* tone = answer.tone;
            const auto run = run_form(std::string("PgUp ") + key.key, answer.options);
            SCOPED_TRACE(run.what());
            const auto lines = support::trace_lines(run.dump("trace"));
            EXPECT_TRUE(sent_in_order(lines, {"ENG_SYNC", key.operation, "ENG_SOUND_OPEN", tone,
                                              "ENG_SOUND_CLOSE", "ENG_GET_STATUS"}))
                << run.trace();
            // A, L and S are also the hotkeys of items 6, 5 and 13; with Ctrl they must not move
            // the selection.
            EXPECT_EQ(selected_item(run.screen), 3);
        }
    }
}

}  // namespace
