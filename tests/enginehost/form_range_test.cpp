// A settings file holds only what setup's form can show and set again; presets stay free.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine_fixture.h"
#include "enginehost/settings.h"

namespace {

using namespace enginetest;

// A file that cannot be opened reads as empty, so a missing one shows up as a mismatch in the
// comparisons below.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RangeCase {
    // This becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits or underscores.
    const char* title;
    const char* line;
    std::string message;  // after "FILE:2: "; empty when the line is taken
};

// GoogleTest finds this by argument type and shows the settings line in its reports instead of the
// struct's bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.line;
}

class FormRange : public testing::TestWithParam<RangeCase> {};

// The bad line comes second, after one the engine takes, so the line number is seen to count.
TEST_P(FormRange, TheFileIsTakenOnlyWithinTheFormsLimits) {
    const RangeCase& c = GetParam();
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    const std::string text = std::string("wpm = 20\n") + c.line + "\n";
    std::ofstream(file, std::ios::binary) << text;
    pcmodel::Pc machine;
    enginehost::HostedEngine e(machine);
    std::string error;
    // A refused line still gives true here; the complaint about it comes back in the error text.
    const bool loaded = e.use_state_file(file, error);
    if (c.message.empty()) {
        EXPECT_TRUE(loaded) << error;
        return;
    }
    // The run goes on: that line's setting keeps its built-in value, the rest are used.
    ASSERT_TRUE(loaded);
    // rfind from position 0 matches only at the start, so this is a test for a prefix. What
    // follows "the built-in" is left open, because it differs from setting to setting.
    EXPECT_EQ(error.rfind(file + ":2: " + c.message + "; the built-in ", 0), 0u) << error;
    enginehost::Settings expected;
    // A refused wpm line also undoes the 20 from line one: "wpm = 500" leaves the built-in speed,
    // while "keys = 7" leaves wpm at 20.
    if (std::string_view(c.line).rfind("wpm", 0) != 0) expected.wpm = 20;
    // Comparing the whole text also shows that no other setting moved from its built-in value.
    EXPECT_EQ(e.settings_text(), enginehost::settings_text(expected));
    e.install();
    call(machine, ENG_ATTACH, DS);
    // A save keeps the file it could not take beside the new one.
    EXPECT_EQ(call(machine, ENG_SAVE, BUF), 1u) << e.save_error();
    // The kept copy must match the old file byte for byte, with the good line as well as the
    // refused one. The new file in its place must then load.
    EXPECT_EQ(read_file(file + ".unreadable"), text);
    EXPECT_TRUE(e.use_state_file(file, error)) << error;
}

// These strings are built at start-up in the order they stand, and the table below copies them
// into its messages. They must therefore stay above it, with the character list first.
const std::string chars = " of the characters 0-9 A-Z : . [ \\ ] ^ _ { | } ~";
const std::string dir_rule = "is not what setup takes: 2..18" + chars;
const std::string name_rule = "is not what setup takes: 3" + chars + ", then .EXE";
const std::string macro_rule = "is not what setup takes: 3" + chars + ", then .TPM";

// Most ranges are tried at a limit and one step past it. Numbers are reported in decimal however
// they were written: 0xC7 is 12 * 16 + 7 = 199, one above 198 half dots, which are 99.0 dots.
// Limits count paragraphs, so 64 * 16 = 1024 bytes and 8190 * 16 = 131040. C:\TAPKY\KEYERS\AB is
// exactly 18 characters, and one more letter is refused. A value of the wrong form, such as 6.0 or
// 4K, gets the "needs a whole number" message instead of the range one.
const RangeCase range_cases[] = {
    {"KeysZero", "keys = 0", "keys = 0 is outside the range setup takes, 1..2"},
    {"KeysOne", "keys = 1", ""},
    {"KeysTwo", "keys = 2", ""},
    {"KeysSeven", "keys = 7", "keys = 7 is outside the range setup takes, 1..2"},
    {"InterfaceNine", "interface = 9", ""},
    {"InterfaceTen", "interface = 10", "interface = 10 is outside the range setup takes, 0..9"},
    {"InterfaceTwelve", "interface = 12", "interface = 12 is outside the range setup takes, 0..9"},
    {"PacingTwo", "pacing = 2", "pacing = 2 is outside the range setup takes, 0..1"},
    {"HelpTwo", "help = 2", "help = 2 is outside the range setup takes, 0..1"},
    {"WpmZero", "wpm = 0", "wpm = 0 is outside the range setup takes, 1..99"},
    {"WpmOne", "wpm = 1", ""},
    {"WpmNinetyNine", "wpm = 99", ""},
    {"WpmHundred", "wpm = 100", "wpm = 100 is outside the range setup takes, 1..99"},
    {"WpmFiveHundred", "wpm = 500", "wpm = 500 is outside the range setup takes, 1..99"},
    {"ToneZero", "tone = 0", "tone = 0 is outside the range setup takes, 20..16000 Hz"},
    {"ToneNineteen", "tone = 19", "tone = 19 is outside the range setup takes, 20..16000 Hz"},
    {"ToneTwenty", "tone = 20", ""},
    {"ToneTop", "tone = 16000", ""},
    {"ToneAboveTop", "tone = 16001", "tone = 16001 is outside the range setup takes, 20..16000 Hz"},
    {"LetterBelow", "letter = 3",
     "letter = 3 is outside the range setup takes, 4..198 half dots (2.0 to 99.0 dots)"},
    {"LetterLowest", "letter = 4", ""},
    {"LetterAbove", "letter = 0xC7",
     "letter = 199 is outside the range setup takes, 4..198 half dots (2.0 to 99.0 dots)"},
    {"SpaceBelow", "space = 7",
     "space = 7 is outside the range setup takes, 8..198 half dots (4.0 to 99.0 dots)"},
    {"SpaceInDots", "space = 6.0",
     "space needs a whole number of half dots: 8..198 (4.0 to 99.0 dots), not '6.0'"},
    {"SpaceHighest", "space = 198", ""},
    {"LimitBelow", "limit = 63",
     "limit = 63 is outside the range setup takes, 64..8190 paragraphs (of 16 bytes: 1024 to "
     "131040 bytes)"},
    {"LimitInKilobytes", "limit = 4K",
     "limit needs a whole number of paragraphs: 64..8190 (of 16 bytes: 1024 to 131040 bytes), "
     "not '4K'"},
    {"LimitLowest", "limit = 64", ""},
    {"LimitHighest", "limit = 8190", ""},
    {"LimitAbove", "limit = 8191",
     "limit = 8191 is outside the range setup takes, 64..8190 paragraphs (of 16 bytes: 1024 to "
     "131040 bytes)"},
    {"DirBareDrive", "dir = C:", ""},
    {"DirOneCharacter", "dir = A", "dir 'A' " + dir_rule},
    {"DirEighteen", "dir = C:\\TAPKY\\KEYERS\\AB", ""},
    {"DirNineteen", "dir = C:\\TAPKY\\KEYERS\\ABC", "dir 'C:\\TAPKY\\KEYERS\\ABC' " + dir_rule},
    {"DirWithABlank", "dir = C:\\MY KEYER", "dir 'C:\\MY KEYER' " + dir_rule},
    {"DirLowerCase", "dir = c:\\tapky", "dir 'c:\\tapky' " + dir_rule},
    {"NameTwoLetters", "name = AB", "name 'AB' " + name_rule},
    {"NameOtherExtension", "name = TPK.COM", "name 'TPK.COM' " + name_rule},
    {"NameFourLetters", "name = TAPK.EXE", "name 'TAPK.EXE' " + name_rule},
    {"NameTaken", "name = A_1.EXE", ""},
    {"MacroWithTheProgramsExtension", "macro = DEF.EXE", "macro 'DEF.EXE' " + macro_rule},
    {"MacroTaken", "macro = {}~.TPM", ""},
    {"KeymapIsFree", "keymap = 0xFFFF,0,0,0xFFFF,0,0", ""},
    {"KeymapOfFiveWords", "keymap = 0x36,0x27,0x28,0x30,0x10",
     "keymap needs six words 0..0xFFFF separated by commas (the keyboard's one-key, dot and "
     "dash key codes, then the switches' one-key, dot and dash masks), not "
     "'0x36,0x27,0x28,0x30,0x10'"},
    {"DisplayIsFree", "display = 0xFFFF", ""},
};

INSTANTIATE_TEST_SUITE_P(Settings, FormRange, testing::ValuesIn(range_cases),
                         [](const testing::TestParamInfo<RangeCase>& param_info) {
                             // Without this the cases would be numbered, and a failure would not
                             // tell which setting it was about.
                             return std::string(param_info.param.title);
                         });

TEST(FormRangePresets, PresetsTakeWhatTheFileRefuses) {
    pcmodel::Pc machine;
    enginehost::HostedEngine e(machine);
    std::string error;
    // Spelling out std::pair in the first entry fixes the element type, which the bare braces
    // after it could not give. Apart from the limit, these values also stand in the table above,
    // where the file refuses them; a limit of 0 is below the form's 64.
    for (const auto& [name, value] : {std::pair{"wpm", "0"},
                                      {"keys", "7"},
                                      {"interface", "12"},
                                      {"dir", "A"},
                                      {"name", "AB"},
                                      {"limit", "0"}}) {
        EXPECT_TRUE(e.preset(name, value, error)) << name << ": " << error;
    }
}

using FormRangeRoundTrip = EngineTest;

// The shortest directory the form takes, "A\\", is sent as "A\\TPK.EXE"; saved, it must load.
TEST_F(FormRangeRoundTrip, AOneLetterFolderKeepsItsBackslash) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    std::string error;
    // The file does not exist yet; naming it must succeed all the same, and the save below creates
    // it.
    ASSERT_TRUE(engine.use_state_file(file, error)) << error;
    attach();
    // The engine is handed an offset into setup's data segment, so the text has to be in the
    // model's memory before the call.
    put_text(0x0600, "A\\TPK.EXE");
    call(ENG_SET_PROGRAM_PATH, 0x0600);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1);
    // The newlines on both sides make this match a whole line. A bare "A" would be one character,
    // under the form's minimum of two, and the saved file would be refused when read again.
    EXPECT_NE(read_file(file).find("\ndir = A\\\n"), std::string::npos) << read_file(file);
    // A second machine and engine start from built-in settings, so only the file can carry the
    // folder over.
    pcmodel::Pc again;
    enginehost::HostedEngine e(again);
    EXPECT_TRUE(e.use_state_file(file, error)) << error;
}

}  // namespace
