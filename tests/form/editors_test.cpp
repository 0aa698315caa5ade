// The in-place editors, driven through the whole program with typed keys.
#include "form/editors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/form_runs.h"

namespace {

using form_runs::run_form;
using form_runs::shown_value;

// Runs without an engine, so the fields start from the program's own values (WPM 12, tone 250,
// letter timeout 3.0), while the calls still show in the trace.
form_runs::Run run_keys(const std::string& keys) {
    return run_form(keys, {"--engine", "none"});
}

struct EditCase {
    const char* what;
    const char* keys;
    int item;
    const char* shown;     // the item's value text afterwards, without its leading blanks
    const char* sent;      // a call that must be in the trace, or nullptr
    const char* not_sent;  // a call that must not be, or nullptr
};

constexpr int WPM = 3, TONE = 4, LETTER = 5, SPACE = 6, HELP = 8, DIR = 9, NAME = 10, MACRO = 11;

// The words sent are hexadecimal and the timeouts count half dots: 98.8 dots rounds to 99.0, which
// is 198 halves or 00C6. The first key decides how the edit starts: Space empties the field, while
// a digit overwrites the one under the cursor, so 7 over 12 leaves 72 (0048). A refused value
// brings back the old text and sends nothing.
const EditCase edit_cases[] = {
    {"7 over 12 gives 72", "PgUp \"7\" Enter", WPM, "72", "ENG_SET_WPM 0048", nullptr},
    {"tone slides left as digits pass the end", "\"F\" \"1000\" Enter", TONE, "1000",
     "ENG_SET_TONE 03E8", nullptr},
    {"tone 19 is below the range", "\"F\" Space \"19\" Enter", TONE, "250", nullptr,
     "ENG_SET_TONE"},
    {"tone 16001 is above it", "\"F\" Space \"16001\" Enter", TONE, "250", nullptr, "ENG_SET_TONE"},
    {"a number above 65535 overflows", "\"F\" Space \"99999\" Enter", TONE, "250", nullptr,
     "ENG_SET_TONE"},
    {"an empty field is refused", "\"F\" Space Enter", TONE, "250", nullptr, "ENG_SET_TONE"},
    {"Space later accepts what stands left of it", "\"F\" Right Space", TONE, "250", nullptr,
     "ENG_SET_TONE"},
    {"a letter that is no hotkey is ignored", "PgUp \"X3\" Enter", WPM, "32", "ENG_SET_WPM 0020",
     nullptr},
    {"1.7 dots is three halves, too short", "\"L\" Space \"1.7\" Enter", LETTER, "3.0", nullptr,
     "ENG_SET_LETTER_TIMEOUT"},
    {"1.8 dots rounds to 2.0", "\"L\" Space \"1.8\" Enter", LETTER, "2.0",
     "ENG_SET_LETTER_TIMEOUT 0004", nullptr},
    {"2 alone is 2.0", "\"L\" Space \"2\" Enter", LETTER, "2.0", "ENG_SET_LETTER_TIMEOUT 0004",
     nullptr},
    {"2.7 dots is 2.5", "\"L\" Space \"2.7\" Enter", LETTER, "2.5", "ENG_SET_LETTER_TIMEOUT 0005",
     nullptr},
    {"98.8 dots is 99.0", "\"L\" Space \"98.8\" Enter", LETTER, "99.0",
     "ENG_SET_LETTER_TIMEOUT 00C6", nullptr},
    {"99.9 dots is 100.0, too long", "\"L\" Space \"99.9\" Enter", LETTER, "3.0", nullptr,
     "ENG_SET_LETTER_TIMEOUT"},
    {"Auto-SPACE 3.9 dots is 4.0", "\"A\" Space \"3.9\" Enter", SPACE, "4.0",
     "ENG_SET_SPACE_TIMEOUT 0008", nullptr},
    {"a valid number commits before the hotkey jump", "PgUp \"5F\"", WPM, "52", "ENG_SET_WPM 0034",
     nullptr},
    {"an invalid number stays old at the hotkey jump", "PgUp Space \"0F\"", WPM, "12", nullptr,
     "ENG_SET_WPM"},
    {"Esc cancels the edit", "PgUp \"45\" Esc", WPM, "12", nullptr, "ENG_SET_WPM"},
    {"names arrive upper-case", "\"N\" Space \"abc\" Enter", NAME, "ABC", "ENG_SET_PROGRAM_PATH",
     nullptr},
    {"a name of 2 characters is too short", "\"N\" Space \"AB\" Enter", NAME, "TPK", nullptr,
     "ENG_SET_PROGRAM_PATH"},
    {"a fourth character overwrites the third", "\"M\" Space \"ABCD\" Enter", MACRO, "ABD",
     "ENG_SET_MACRO_PATH", nullptr},
    {"; , and - are no name characters", "\"M\" Space \";,-\" Enter", MACRO, "DEF", nullptr,
     "ENG_SET_MACRO_PATH"},
    {"a directory of 1 character is too short", "\"D\" Space \"X\" Enter", DIR, "C:\\TAPKY",
     nullptr, "ENG_SET_PROGRAM_PATH"},
    {"a directory change sends both paths", "\"D\" Space \"D:\\\\K\" Enter", DIR, "D:\\K",
     "ENG_SET_MACRO_PATH", nullptr},
    {"Y on help that shows Yes sends it again", "\"H\" \"Y\"", HELP, "Yes", "ENG_HELP_ON", nullptr},
    {"N then + flips help back", "\"H\" \"N+\"", HELP, "Yes", "ENG_HELP_OFF", nullptr},
};

// GoogleTest finds this by its name and by argument lookup, so it must stay in the namespace of
// EditCase; without it a failure would print the struct's raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.keys;
}

class Editing : public testing::TestWithParam<EditCase> {};

TEST_P(Editing, ShowsAndSends) {
    const EditCase& c = GetParam();
    const form_runs::Run run = run_keys(c.keys);
    EXPECT_EQ(shown_value(run.screen, c.item), c.shown) << c.keys;
    if (c.sent != nullptr) {
        EXPECT_TRUE(run.sent(c.sent)) << c.keys << '\n' << run.trace();
    }
    if (c.not_sent != nullptr) {
        EXPECT_FALSE(run.sent(c.not_sent)) << c.keys << '\n' << run.trace();
    }
}

// A test name may hold letters, digits and underscores, so each other character becomes an
// underscore: "1.7 dots" gives 1_7_dots. The names must be unique, so two texts that differ just
// in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Form, Editing, testing::ValuesIn(edit_cases),
                         [](const testing::TestParamInfo<EditCase>& param) {
                             std::string name;
                             for (const char* p = param.param.what; *p != '\0'; ++p) {
                                 // The cast matters because isalnum is undefined for a negative
                                 // char.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// The editor ends on Enter and returns it to the form loop, which moves on from item 3 to item 4;
// the cursor at column 51, row 9 shows that.
TEST(Editing, EnterHandsBackTheKeyThatMovesToTheNextItem) {
    // Tone Frequency's value ends at column 53; its cursor sits on the first digit.
    EXPECT_EQ(run_keys("PgUp \"7\" Enter").dump("cursor"), "cursor 51 9 0607\n");
}

// 0 is out of range and is dropped, yet the F that ended the edit still selects Tone Frequency.
TEST(Editing, HotkeyJumpSelectsItsItem) {
    EXPECT_EQ(run_keys("PgUp Space \"0F\"").dump("cursor"), "cursor 51 9 0607\n");
}

TEST(Editing, ToneFieldStatesOfTheSlide) {
    // [  250] with the cursor on the 2; 1, 0, 0, 0 show [  150], [  100], [ 100 ], [1000 ].
    const char* const steps[] = {"1", "10", "100", "1000"};
    const char* const fields[] = {"  150", "  100", " 100 ", "1000 "};
    for (int i = 0; i < 4; ++i) {
        // Each step is a new run with a longer prefix, because the screen is read after the last
        // key.
        const form_runs::Run run = run_keys(std::string("\"F\" \"") + steps[i] + "\"");
        EXPECT_EQ(run.screen.text(form_runs::ITEM_ROWS[TONE], 49, 53), fields[i]) << steps[i];
    }
}

struct ParseCase {
    const char* text;
    int16_t whole;
    int16_t halves;
};

// The results are 16-bit words seen as signed: 32767 doubles to 65534, shown as -2. Overflow gives
// 0xFFFF, so a whole of -1 stands for 65535 as well as for the overflowing 65536. Rounding can
// carry past the whole part: 99.9 gives 200 halves though its whole part is 99.
TEST(Parsing, WholeAndHalves) {
    const ParseCase cases[] = {
        {"3", 3, 6},       {"3.5", 3, 7},        {"3.2", 3, 6},         {"3.8", 3, 8},
        {"3.", 3, 6},      {"99.9", 99, 200},    {"1.7", 1, 3},         {"65535", -1, -1},
        {"65536", -1, -1}, {"32767", 32767, -2}, {"32768", -32768, -1}, {"", 0, 0},
    };
    for (const ParseCase& c : cases) {
        const auto n = static_cast<uint16_t>(std::string(c.text).size());
        EXPECT_EQ(parse_whole(c.text, n), c.whole) << c.text;
        EXPECT_EQ(parse_halves(c.text, n), c.halves) << c.text;
    }
}

// The text is a writable array because trim_field changes it in place: the leading blanks go, and
// the 5 after the inner blank is cut off.
TEST(Parsing, TrimFieldStopsAtAnInnerBlank) {
    char text[] = "  12 5";
    EXPECT_EQ(trim_field(text), 2);
    EXPECT_STREQ(text, "12");
}

TEST(Parsing, CharacterClasses) {
    // The counter is an int, as an int16_t could never reach 32768 and the loop would not end.
    for (int k = -32768; k < 32768; ++k) {
        const auto key = static_cast<int16_t>(k);
        // Small letters are outside the set, and so is ';', the character right after ':'.
        const bool text =
            (k >= '0' && k <= ':') || (k >= 'A' && k <= '_') || (k >= '{' && k <= '~') || k == '.';
        ASSERT_EQ(is_text_char(key), text) << k;
        ASSERT_EQ(is_number_char(key), (k >= '0' && k <= '9') || k == '.') << k;
    }
    int edit_keys = 0;
    for (int k = -32768; k < 32768; ++k) edit_keys += is_edit_key(static_cast<int16_t>(k));
    // The count catches an extra or a lost key; Up and Tab are named below because the form loop
    // needs them to move the selection.
    EXPECT_EQ(edit_keys, 11);
    EXPECT_FALSE(is_edit_key(0x4800));  // Up
    EXPECT_FALSE(is_edit_key(0x09));    // Tab
}

}  // namespace
