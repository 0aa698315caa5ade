// The test screen, run through the whole program: T opens it on row 21, a scripted engine
// looks typed keys up and holds the live element byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "engine/gate.h"
#include "engine/operations.h"
#include "form/colors.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/settings_exchange.h"
#include "form/values.h"
#include "pcmodel/keyboard_layout.h"
#include "screen/screen_state.h"
#include "support/engine_double.h"
#include "trial/test_setup.h"

namespace {

namespace k = pcmodel::key;
using support::ScriptedEngine;
using support::Step;

// Row 21 as the box divides it: " <Esc> " in columns 14 to 20, a bar at 21, the pattern in 22 to
// 28, a blank at 29, a bar at 30, a blank at 31 and the window in 32 to 59.
constexpr int ROW = 21;
constexpr int FROM = 14;  // the label column
constexpr int TO = 59;
constexpr int PATTERN_COL = 22;
constexpr int FIELD_COL = 32;
constexpr int WINDOW = 28;

constexpr uint8_t ATTR_SELECT = 0x4F, ATTR_EDIT = 0x4E, ATTR_ACCENT = 0x4B, ATTR_LABEL = 0x1B,
                  ATTR_HOTKEY = 0x1E;

const std::string D = "\xF9";  // the dot cell
const std::string BAR = "\xB3";

// Stands in for the engine's lookup. Clearing bit 0x20 makes both cases of a letter give the same
// code. The codes carry a leading 1, then 1 for a dot and 0 for a dash: A is 1, 1, 0, which is 6.
// Other characters, and keys whose low byte is 0 such as F1, get 0, no pattern.
uint8_t letter_code(uint8_t ch) {
    switch (ch & ~0x20) {
        case 'A':
            return 6;  // dot dash
        case 'E':
            return 3;  // dot
        case 'T':
            return 2;  // dash
        case 'S':
            return 15;  // dot dot dot
        default:
            return 0;
    }
}

// A copy of the row at one moment, so that a test can look back at earlier states after the
// program has drawn over them. Positions in text and attrs count from column 14, so screen columns
// need FROM taken off.
struct Row {
    std::string text;   // columns 14..59
    std::string attrs;  // S select, E edit, A accent, L label, H hotkey
    uint16_t cursor;

    std::string pattern() const { return text.substr(PATTERN_COL - FROM, 7); }
    std::string window() const { return text.substr(FIELD_COL - FROM, WINDOW); }
    // The cursor word holds the row in its high byte and the column in its low byte. A cursor on
    // another row gives -1, which no expected column equals.
    int cursor_col() const { return (cursor >> 8) == ROW ? (cursor & 0xFF) : -1; }
};

Row row_of(const pcmodel::Pc& pc) {
    return {support::row_text(pc, ROW, FROM, TO),
            support::row_attrs(pc, ROW, FROM, TO,
                               {{ATTR_SELECT, 'S'},
                                {ATTR_EDIT, 'E'},
                                {ATTR_ACCENT, 'A'},
                                {ATTR_LABEL, 'L'},
                                {ATTR_HOTKEY, 'H'}}),
            support::bios_cursor(pc)};
}

// One run of the program with its own machine and engine. The tests build a new one for each case,
// so no scratch line, trace or element byte in the machine carries over from the case before.
struct Session {
    ScriptedEngine engine;
    pcmodel::Pc pc;
    std::vector<Row> rows;  // row 21 each time the program waited; rows[0] before the first step
    pcmodel::RunResult result{};

    Session() {
        // The high byte of the answer carries nothing: only the low byte is a MorseCode.
        engine.key_to_code = [](uint16_t key) { return 0x5500u | letter_code(key & 0xFF); };
    }

    // Adds one Row each time the typist reports that the program has settled, so rows[n] is the
    // state after n steps. With linked false the program gets no engine at all.
    void run(std::vector<Step> steps, bool linked = true) {
        support::Typist typist(std::move(steps));
        typist.on_settled = [this](pcmodel::Pc& p, size_t) { rows.push_back(row_of(p)); };
        result = support::run_program(pc, linked ? &engine : nullptr, typist);
    }
    // Opens the test screen with T, then takes the steps.
    void test(std::vector<Step> steps, bool linked = true) {
        // The T is a step too and shifts the rows by one: rows[0] is the form, rows[1] the opened
        // test screen and rows[n + 1] the state after the n-th step given here.
        run(std::vector<Step>{support::key(pcmodel::key_word_for_char('t'))} + steps, linked);
    }
    const Row& last() const { return rows.back(); }

    // ENG_KEY_TO_CODE, ENG_PLAY_CODE and ENG_FLUSH as they reached the gate, linked or not.
    std::string sound_trace() const {
        // Builds one line in call order, such as "CODE:1E41 PLAY:6 FLUSH". Lookups show the key
        // word as four hex digits, played codes are decimal. Calls with another number in bx are
        // skipped, so attaching does not appear.
        std::string out;
        char buf[16];
        for (const pcmodel::FarCall& call : pc.far_calls()) {
            // One record can stand for several calls; it is written out count times so that
            // repeats show in the trace.
            for (uint64_t n = 0; n < call.count; ++n) {
                if (call.in.bx == ENG_KEY_TO_CODE) {
                    std::snprintf(buf, sizeof buf, " CODE:%04X", call.in.ax);
                    out += buf;
                } else if (call.in.bx == ENG_PLAY_CODE) {
                    out += " PLAY:" + std::to_string(call.in.ax);
                } else if (call.in.bx == ENG_FLUSH) {
                    out += " FLUSH";
                }
            }
        }
        // Each entry starts with a blank; the first one is dropped here, and an empty trace has
        // none to drop.
        return out.empty() ? out : out.substr(1);
    }
};

std::string blanks(size_t n) {
    return std::string(n, ' ');
}
// The subtraction is unsigned, so s may hold at most n characters.
std::string padded(const std::string& s, size_t n = WINDOW) {
    return s + blanks(n - s.size());
}

// Row 21 once the box is up: " <Esc> ", the bars around pattern and blank, the rest of
// "when done: ", then the window.
std::string screen_text(const std::string& pattern, const std::string& window) {
    // 7 + 1 + 7 + 1 + 1 + 1 + 28 cells make the 46 columns from 14 to 59, provided the pattern has
    // 7 characters and the window 28.
    return " <Esc> " + BAR + pattern + " " + BAR + " " + window;
}
// The run of eight S covers the seven pattern cells and the blank after them; only the window has
// the edit color.
const std::string attrs_after_key =
    "SSSSSSS"
    "A"
    "SSSSSSSS"
    "A"
    "S" +
    std::string(28, 'E');

TEST(TestScreen, OpensWithThePromptAndWaitsForAKeyOrAnElement) {
    Session s;
    s.test({});
    // The form and the opened screen. The check must stop the test, since rows[1] is read next.
    ASSERT_EQ(s.rows.size(), 2u);
    const Row& open = s.rows[1];
    EXPECT_EQ(open.text, " <Esc> when done: " + blanks(28));
    // The window still has the select color here; the edit color comes with the first typed key.
    EXPECT_EQ(open.attrs, std::string(46, 'S'));
    EXPECT_EQ(open.cursor_col(), FIELD_COL);
    EXPECT_EQ(support::bios_cursor_shape(s.pc), screen.saved_cursor_shape);
    EXPECT_EQ(s.sound_trace(), "");
}

struct TypedCase {
    const char* what;
    std::vector<Step> steps;
    std::string window;   // afterwards, 28 cells
    int cursor;           // window column afterwards
    std::string pattern;  // the 7 cells
    const char* sounds;   // sound_trace()
};

// Repeats a step, so that 20 * left reads as twenty presses. It binds tighter than the + that
// joins lists of steps.
std::vector<Step> operator*(int n, const Step& step) {
    return std::vector<Step>(static_cast<size_t>(n), step);
}

const Step home = support::key(k::home), left = support::key(k::left),
           right = support::key(k::right), end = support::key(k::end),
           bs = support::key(k::backspace), del = support::key(k::del), tab = support::key(k::tab),
           shift_tab = support::key(k::shift_tab), enter = support::key(k::enter),
           f7 = support::key(0x4100);

// For A the key word 1E41 is looked up, the engine answers 0x5506, and only the low byte 6 is
// shown and played. F7 is looked up like other keys: the first one is already silent itself, the
// second sounds again with code 0. Shift-Tab is not looked up; it plays 82, binary 1010010, whose
// bits after the leading 1 read dash dot dash dash dot dash. F1 has scan code 3B, and with bit 7
// set that is the cell BB.
std::vector<TypedCase> typed_cases() {
    using support::text;
    return {
        {"A is written, shown and sounded", text("A"), padded("A"), 1, "     " + D + "-",
         "CODE:1E41 PLAY:6 FLUSH"},
        {"after F7, A is shown but not sounded", std::vector<Step>{f7} + text("A"), padded("A"), 1,
         "     " + D + "-", "CODE:4100 CODE:1E41"},
        {"a second F7 sounds again, itself too", std::vector<Step>{f7, f7} + text("A"), padded("A"),
         1, "     " + D + "-", "CODE:4100 CODE:4100 PLAY:0 FLUSH CODE:1E41 PLAY:6 FLUSH"},
        {"Shift-Tab shows dash dot dash dash dot dash of its own",
         {shift_tab},
         blanks(28),
         0,
         " -" + D + "--" + D + "-",
         "PLAY:82 FLUSH"},
        {"a key without a pattern blanks the cells", text("A") + support::key(k::f1),
         padded("A\xBB"), 2, blanks(7), "CODE:1E41 PLAY:6 FLUSH CODE:3B00 PLAY:0 FLUSH"},
        {"F1 writes its scan code with bit 7 set",
         {support::key(k::f1)},
         padded("\xBB"),
         1,
         blanks(7),
         "CODE:3B00 PLAY:0 FLUSH"},
        {"Alt-X and Ins the same way",
         {support::key(0x2D00), support::key(k::insert)},
         padded("\xAD\xD2"),
         2,
         blanks(7),
         "CODE:2D00 PLAY:0 FLUSH CODE:5200 PLAY:0 FLUSH"},
        {"Up, Down, PgUp and PgDn write arrows and triangles",
         {support::key(k::up), support::key(k::down), support::key(k::page_up),
          support::key(k::page_down)},
         padded("\x18\x19\x1E\x1F"),
         4,
         blanks(7),
         "CODE:4800 PLAY:0 FLUSH CODE:5000 PLAY:0 FLUSH CODE:4900 PLAY:0 FLUSH CODE:5100 PLAY:0 "
         "FLUSH"},
        {"Enter clears the line and is looked up too", text("AE") + enter, blanks(28), 0, blanks(7),
         "CODE:1E41 PLAY:6 FLUSH CODE:1245 PLAY:3 FLUSH CODE:1C0D PLAY:0 FLUSH"},
        {"Ctrl-Break throws away the keys typed ahead",
         {support::keys_at_once({k::ctrl_break, 0x1E41})},
         blanks(28),
         0,
         blanks(7),
         "CODE:0000 PLAY:0 FLUSH"},
    };
}

// Window, cursor, pattern, colors and engine calls are compared together, because one key changes
// them all and a fault in one need not show in the others.
TEST(TestScreen, TypedKeysAreWrittenLookedUpShownAndSoundedUnlessF7) {
    for (const TypedCase& c : typed_cases()) {
        SCOPED_TRACE(c.what);
        Session s;
        s.test(c.steps);
        EXPECT_EQ(support::readable(s.last().window()), support::readable(c.window));
        EXPECT_EQ(s.last().cursor_col(), FIELD_COL + c.cursor);
        EXPECT_EQ(support::readable(s.last().pattern()), support::readable(c.pattern));
        EXPECT_EQ(s.last().attrs, attrs_after_key);
        EXPECT_EQ(s.sound_trace(), c.sounds);
    }
}

// Compares all 46 cells, so it also covers the bars and the blanks between them, which the table
// test above does not read as text.
TEST(TestScreen, TheFirstKeyDrawsTheBoxOverWhenDone) {
    Session s;
    s.test(support::text("A"));
    EXPECT_EQ(support::readable(s.last().text),
              support::readable(screen_text("     " + D + "-", padded("A"))));
    EXPECT_EQ(s.last().attrs, attrs_after_key);
}

struct LineCase {
    const char* what;
    std::vector<Step> steps;
    std::string window;
    int cursor;
};

// 26 capitals and a to x, fifty different letters. As no letter repeats, each cell of the window
// tells which typed character it holds, and a shift by one place cannot go unnoticed.
const std::string fifty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx";
std::vector<Step> first(size_t n) {
    return support::text(fifty.substr(0, n));
}

// The line has 48 cells and the window shows 28, so its start runs from 0 to 20. After 47
// characters the window starts at 20 with the cursor on the last cell. The 48th fills that cell
// and turns the line by one: B to v move left and A comes round to the end. The 49th, w, replaces
// that A, and the next turn brings B there. Home goes to the left edge of the window, not of the
// line: after 30 characters that is cell 3, so Del takes out D.
std::vector<LineCase> line_cases() {
    using support::text;
    return {
        {"27 characters fill the window", first(27), padded(fifty.substr(0, 27)), 27},
        {"the 28th moves the window one place right", first(28), padded(fifty.substr(1, 27)), 27},
        {"the 47th brings the window to its last start", first(47), padded(fifty.substr(20, 27)),
         27},
        {"the 48th turns the line: the first character goes to the last place", first(48),
         fifty.substr(21, 27) + "A", 27},
        {"the 49th overwrites it and turns again", first(49), fifty.substr(22, 26) + "wB", 27},
        {"Left at the start turns the line right", text("ABC") + home + left, padded(" ABC"), 0},
        {"Left turns back what the 48th turned", first(48) + home + 20 * left + left,
         fifty.substr(0, 28), 0},
        {"Left with the window moved moves it back", first(48) + home + 20 * left,
         fifty.substr(1, 28), 0},
        {"Right past the end moves the window", text("AB") + end + right, padded("B"), 27},
        {"Backspace deletes left of the cursor", text("ABC") + bs, padded("AB"), 2},
        {"Backspace at the start does nothing", text("ABC") + home + bs, padded("ABC"), 0},
        {"Del closes the line over the cursor", text("ABC") + left + left + del, padded("AC"), 1},
        {"Del with the window moved", first(30) + home + del, padded(fifty.substr(4, 26)), 0},
        {"Home and End", text("ABC") + home, padded("ABC"), 0},
        {"End goes to the last cell", text("ABC") + end, padded("ABC"), 27},
        {"Tab goes to the next multiple of 5", text("A") + tab, padded("A"), 5},
        {"Tab from a multiple of 5 goes on by 5", text("ABCDE") + tab, padded("ABCDE"), 10},
        {"Tab past the end moves the window", 5 * tab + tab, blanks(28), 27},
        {"Shift-Tab goes back to a multiple of 5", text("ABCDEFG") + shift_tab, padded("ABCDEFG"),
         5},
        {"Shift-Tab from 5 goes to 0", text("ABCDE") + shift_tab, padded("ABCDE"), 0},
        {"Shift-Tab at 0 stays and turns nothing", first(48) + home + 20 * left + shift_tab,
         fifty.substr(1, 28), 0},
        {"a character written after Left replaces one", text("ABC") + left + text("x"),
         padded("ABx"), 3},
    };
}

// Only window and cursor are compared; together they show where the window stands on the line. The
// cursor is given as a window column, so 27 is the last cell.
TEST(TestScreen, TheScratchLineFollowsItsKeysInsideTheWindow) {
    for (const LineCase& c : line_cases()) {
        SCOPED_TRACE(c.what);
        Session s;
        s.test(c.steps);
        EXPECT_EQ(support::readable(s.last().window()), support::readable(c.window));
        EXPECT_EQ(s.last().cursor_col(), FIELD_COL + c.cursor);
    }
}

// Steps in order: dot, dot dash, element byte back to 0, the A the engine decoded, then a T from
// the keyboard. The order matters: the A follows keyed elements and counts as delivered, while the
// T after it counts as typed.
TEST(TestScreen, KeyedElementsShowAsTheyArriveAndTheDecodedCharacterIsOnlyWritten) {
    Session s;
    s.test({support::element(3), support::element(6), support::element(0), support::key(0x1E41),
            support::key(pcmodel::key_word_for_char('t'))});
    ASSERT_EQ(s.rows.size(), 7u);
    // The first element begins the screen: the box goes up, the window is not yet drawn.
    EXPECT_EQ(support::readable(s.rows[2].text),
              support::readable(screen_text("      " + D, blanks(28))));
    EXPECT_EQ(s.rows[2].attrs,
              "SSSSSSS"
              "A"
              "SSSSSSSS"
              "A"
              "S" +
                  std::string(28, 'S'));
    EXPECT_EQ(support::readable(s.rows[3].pattern()), support::readable("     " + D + "-"));
    // The element byte has gone back to 0, yet the cells keep the last pattern.
    EXPECT_EQ(support::readable(s.rows[4].pattern()), support::readable("     " + D + "-"));
    // The engine delivers A: written, the pattern of the keyed elements stays.
    EXPECT_EQ(support::readable(s.rows[5].text),
              support::readable(screen_text("     " + D + "-", padded("A"))));
    EXPECT_EQ(s.rows[5].attrs, attrs_after_key);
    // T typed on the keyboard afterwards is looked up and sounded; A never was.
    EXPECT_EQ(support::readable(s.rows[6].text),
              support::readable(screen_text("      -", padded("At"))));
    // 1474 is the small t; its lookup gives 2, a dash. No CODE:1E41 and no PLAY:6 may appear, or
    // the operator would hear the keyed character a second time.
    EXPECT_EQ(s.sound_trace(), "CODE:1474 PLAY:2 FLUSH");
}

// Here the element byte never goes back to 0. Both keys are then taken as delivered by the engine:
// they are written, but neither is looked up or sounded, and the T does not replace the pattern of
// the A.
TEST(TestScreen, AnElementLeftStandingIsDrawnAgainAfterEveryKey) {
    Session s;
    s.test({support::element(6), support::key(0x1E41), support::key(0x1454)});
    EXPECT_EQ(support::readable(s.last().text),
              support::readable(screen_text("     " + D + "-", padded("AT"))));
    EXPECT_EQ(s.sound_trace(), "");
}

// Two ways to be without an engine: none linked, or one that is linked but refuses to attach. In
// both, the 6 left in memory must not start the box, so rows[1] still shows "when done: ".
TEST(TestScreen, WithoutAnEngineThereIsNoElementAndTypedKeysShowNoPattern) {
    for (bool attach_refused : {false, true}) {
        SCOPED_TRACE(attach_refused ? "engine answered ENG_ATTACH with 0" : "unlinked");
        Session s;
        s.engine.attach_answer = 0;
        // Where an unset element address points: the byte must not be taken for an element.
        s.pc.memory().write8(0, 0, 6);
        s.pc.memory().write8(ScriptedEngine::ELEMENT.segment, ScriptedEngine::ELEMENT.offset, 6);
        // The second argument is linked: the engine has to be there to refuse, and in the other
        // case it is left out.
        s.test(support::text("A") + shift_tab, attach_refused);
        ASSERT_EQ(s.rows.size(), 4u);
        EXPECT_EQ(s.rows[1].text, " <Esc> when done: " + blanks(28));
        if (attach_refused) {
            // The gate still reaches the engine, which knows the key's pattern.
            EXPECT_EQ(support::readable(s.rows[2].pattern()), support::readable("     " + D + "-"));
            EXPECT_EQ(s.sound_trace(), "CODE:1E41 PLAY:6 FLUSH PLAY:82 FLUSH");
        } else {
            EXPECT_EQ(s.rows[2].pattern(), blanks(7));
            // Unlinked there is no lookup, so A has code 0. The play and flush calls are still
            // made, and Shift-Tab still shows its pattern, because 82 comes from the program and
            // not from the engine.
            EXPECT_EQ(s.sound_trace(), "PLAY:0 FLUSH PLAY:82 FLUSH");
        }
        EXPECT_EQ(support::readable(s.rows[2].window()), support::readable(padded("A")));
        EXPECT_EQ(support::readable(s.rows[3].pattern()),
                  support::readable(" -" + D + "--" + D + "-"));
    }
}

// Calls the test screen by itself, after the setting up it needs. In a run of the whole program
// the row is drawn again after Esc, and the box could not be seen.
TEST(TestScreen, EscAsTheFirstKeyEndsAfterTheBoxIsDrawn) {
    Session s;
    s.engine.install(s.pc);
    support::Typist typist({support::key(k::esc)});
    s.pc.set_host(&typist);
    s.result = s.pc.run([] {
        start_from_loaded_state();
        init_display();
        engine_present = engine_attach(ScriptedEngine::SEGMENT, ScriptedEngine::ENTRY, 256);
        choose_colors();
        layout_items();
        init_settings();
        begin_form_values();
        // Set before the form is drawn, so that the drawing already has this item as the current
        // one.
        current_item = item::test;
        draw_screen();
        test_setup(item::test);
    });
    EXPECT_TRUE(s.result.ended);
    // No Session::run here, so rows is empty and the row is read from the machine after the run.
    const Row row = row_of(s.pc);
    EXPECT_EQ(support::readable(row.text),
              support::readable(" <Esc> " + BAR + blanks(8) + BAR + " " + blanks(28)));
    // The ten A are the two bars and the eight cells between them. No pattern was drawn over those
    // cells, and no key was written, so the window has not taken the edit color.
    EXPECT_EQ(row.attrs,
              "SSSSSSS"
              "AAAAAAAAAA"
              "S" +
                  std::string(28, 'S'));
    EXPECT_EQ(s.sound_trace(), "");
}

// The row must come back exactly as it was before T, though a character was typed in between, and
// the selection must be the one each case expects, not the test item.
TEST(TestScreen, EscRedrawsTheRowAndSelectsTheItemWhoseHandlerRanLast) {
    struct Case {
        const char* what;
        std::vector<Step> before;
        int16_t selected;
    };
    const Case cases[] = {
        {"nothing ran before: item 0", {}, 0},
        {"the key capture dialog ran before: item 2", support::text("c"), 2},
        {"the letter timeout editor ran, then Tab moved on: item 5",
         support::text("L3") + enter + tab, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        // Uses run, not test, because the keys in before must come ahead of the T.
        s.run(c.before + support::text("tA") + support::key(k::esc));
        // The state after the last of the earlier steps and before the T: with L, 3, Enter and Tab
        // that is rows[4], with no steps rows[0], the form as it first came up.
        const Row& before_test = s.rows[c.before.size()];
        EXPECT_EQ(current_item, c.selected);
        EXPECT_EQ(s.last().text, before_test.text);
        EXPECT_EQ(s.last().attrs, before_test.attrs);
        // Run and Test this setup in their normal look, hotkeys lit.
        EXPECT_EQ(s.last().attrs.substr(0, 3), "LLH");
        // Column 36 is where the second label on this row starts; its third letter is the hotkey,
        // as in the first.
        EXPECT_EQ(s.last().attrs.substr(36 - FROM, 3), "LLH");
        const int selected_row = form_items[c.selected].row;
        // The high byte of a cell is its color. This checks that the selected item is also drawn
        // as selected, not only stored in current_item.
        EXPECT_EQ(support::cell_at(s.pc, FROM, selected_row) >> 8, ATTR_SELECT);
    }
}

}  // namespace
