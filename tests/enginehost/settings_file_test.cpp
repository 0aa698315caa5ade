// Saving the settings and reading them back, presets, and files the engine cannot take.
#include "enginehost/settings_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

// Returns the bytes as they are, so a leftover carriage return or control character shows in a
// comparison. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is closed by the end of the statement and the next line
// can read it. An existing file is emptied first; a missing folder is not made, so tests create it
// beforehand.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder: a save leaves no temporary file of its own behind.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no fixed order; sorting lets the tests compare
    // with a written list.
    std::sort(names.begin(), names.end());
    return names;
}

using SettingsFileTest = EngineTest;

TEST_F(SettingsFileTest, WithoutAFileSavingSucceedsAndWritesNothing) {
    TempDir dir;
    const fs::path was = fs::current_path();
    // The working directory is moved to an empty folder, so a save that fell back to some relative
    // file name would leave it there and be found. The setting belongs to the whole process, so it
    // is put back before the folder goes away and other tests run.
    fs::current_path(dir.path());
    attach();
    EXPECT_EQ(ax(ENG_SAVE, BUF), 1);
    EXPECT_EQ(ax(ENG_SAVE_RETRY), 1);
    EXPECT_TRUE(fs::is_empty(dir.path()));
    fs::current_path(was);
}

TEST_F(SettingsFileTest, PresetAnswersOfSaveAndRetry) {
    struct Case {
        const char* save;
        const char* retry;
        uint16_t save_answer;
        uint16_t retry_answer;
    };
    // The save answer 7 shows that a preset number comes through as it is and is not reduced to 0
    // or 1.
    const Case cases[] = {{"0", "1", 0, 1}, {"0", "0", 0, 0}, {"7", "0", 7, 0}};
    for (const Case& c : cases) {
        // A machine and engine for each row keep the presets of one row from reaching the next.
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        std::string error;
        ASSERT_TRUE(e.preset("save", c.save, error));
        ASSERT_TRUE(e.preset("retry", c.retry, error));
        e.install();
        enginetest::call(machine, ENG_ATTACH, DS, 256, pcmodel::CODE_SEGMENT);
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE, BUF), c.save_answer) << c.save;
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE_RETRY), c.retry_answer) << c.retry;
    }
}

TEST_F(SettingsFileTest, ASaveSurvivesARestartOfTheEngine) {
    TempDir dir;
    // None of the three folders exists yet. Naming such a file is no error and makes nothing; the
    // save has to create the folders.
    const fs::path file = dir.path() / "not" / "yet" / "there" / "tpk.cfg";
    std::string error;
    ASSERT_TRUE(engine.use_state_file(file.string(), error)) << error;
    EXPECT_FALSE(fs::exists(file));  // reading a missing file writes nothing
    attach();
    call(ENG_SET_WPM, 27);
    call(ENG_SET_TONE, 700);
    call(ENG_SET_SWITCHES, 6, 1, 0);
    call(ENG_HELP_OFF);
    put_text(0x0600, "D:\\MORSE\\KEY.EXE");
    call(ENG_SET_PROGRAM_PATH, 0x0600);
    const uint16_t key_map[] = {0xE038, 0x001E, 0x001F, 0x0040, 0x0010, 0x0080};
    for (int i = 0; i < 6; ++i) put_word(BUF + 2 * i, key_map[i]);
    call(ENG_SET_KEYMAP, BUF);
    EXPECT_EQ(ax(ENG_SAVE, 0x0700), 1) << engine.save_error();
    EXPECT_TRUE(engine.save_error().empty());
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"tpk.cfg"});

    // A second engine on a second machine stands for the restart, so the file is the one thing the
    // two share. Its settings text is compared before install(), because use_state_file() has
    // already read the file by then.
    pcmodel::Pc restarted;
    enginehost::HostedEngine again(restarted);
    ASSERT_TRUE(again.use_state_file(file.string(), error)) << error;
    EXPECT_EQ(again.settings_text(), engine.settings_text());
    again.install();
    auto call2 = [&](uint16_t code, uint16_t a = 0) {
        return static_cast<uint16_t>(enginetest::call(restarted, code, a));
    };
    // Without ENG_ATTACH the new engine would not know the caller's segment, and the buffer
    // queries below would write nothing.
    call2(ENG_ATTACH, DS);
    EXPECT_EQ(call2(ENG_GET_WPM), 27);
    EXPECT_EQ(call2(ENG_GET_TONE), 700);
    EXPECT_EQ(call2(ENG_GET_HELP), 0);
    call2(ENG_GET_SWITCHES, BUF);
    EXPECT_EQ(restarted.memory().read8(DS, BUF), 6);
    EXPECT_EQ(restarted.memory().read8(DS, BUF + 1), 1);
    call2(ENG_GET_KEYMAP, BUF);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(restarted.memory().read16(DS, static_cast<uint16_t>(BUF + 2 * i)), key_map[i]);
    }
    call2(ENG_GET_DIRECTORY, BUF);
    EXPECT_EQ(reinterpret_cast<const char*>(restarted.memory().pointer(DS, BUF)),
              std::string("D:\\MORSE"));
}

TEST_F(SettingsFileTest, TheFileIsOneNameAndValueALine) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    std::string error;
    ASSERT_TRUE(engine.use_state_file(file, error));
    attach();
    call(ENG_SET_WPM, 15);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1);
    const std::string text = read_file(file);
    // The line breaks on both sides make the match a whole line: the name starts it and nothing
    // follows the value. A match without them would also accept wpm = 150.
    EXPECT_NE(text.find("\nwpm = 15\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nkeymap = 0x0036,0x0027,0x0028,0x0030,0x0010,0x0020\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\ndir = C:\\TAPKY\n"), std::string::npos) << text;
}

TEST_F(SettingsFileTest, ReadsCommentsBlanksAndAPartOfTheSettings) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    // The lines cover what a hand-edited file may hold: blanks before the name, none around the
    // equals sign, a carriage return at the end, blanks around the value and a hexadecimal number.
    // The tone is not in the file, so it keeps its built-in 250.
    write_file(file,
               "# my keyer\n"
               "\n"
               "  wpm=18  \r\n"
               "dir =  A:\\KEYER \n"
               "display = 0x0580\n");
    std::string error;
    ASSERT_TRUE(engine.use_state_file(file, error)) << error;
    attach();
    EXPECT_EQ(ax(ENG_GET_WPM), 18);
    EXPECT_EQ(ax(ENG_GET_DISPLAY), 0x0580);
    EXPECT_EQ(ax(ENG_GET_TONE), 250);
    call(ENG_GET_DIRECTORY, BUF);
    EXPECT_EQ(text_at(BUF), "A:\\KEYER");
}

TEST_F(SettingsFileTest, AFileItCannotTakeIsReportedByLineAndKeptBeforeASave) {
    struct Case {
        const char* text;
        const char* message;  // after the file name
    };
    const Case cases[] = {
        {"wpm = 12\ntone 250\n", ":2: expected 'name = value', found 'tone 250'"},
        {"# x\n\nspeed = 12\n", ":3: unknown setting 'speed'"},
        {"wpm = fast\n", ":1: wpm needs a number 0..65535"},
        {"wpm = 65536\n", ":1: wpm needs a number"},
        {"keys = 256\n", ":1: keys needs a number 0..255"},
        {"wpm = -1\n", ":1: wpm needs a number"},
        {"keymap = 1,2,3,4,5\n", ":1: keymap needs six words"},
        {"keymap = 1,2,3,4,5,6,7\n", ":1: keymap needs six words"},
        {"keymap = 1,2,,4,5,6\n", ":1: keymap needs six words"},
        {"status = 1\n", ":1: unknown setting 'status'"},  // an answer, not a setting
        {"dir = \x01\n", ":1: dir holds a control character"},
        {"iambic = AB\n", ":1: iambic needs A or B"},
        {"com2 =\n", ":1: com2 needs a device's path"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.file("tpk.cfg");
        write_file(file, c.text);
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        std::string error;
        // Read in part: the run goes on, with built-in values for the line it cannot take.
        EXPECT_TRUE(e.use_state_file(file, error)) << c.text;
        // rfind() with position 0 can match only at the start, so this tests how the message
        // begins and leaves its end open. The same form is used in other tests below.
        EXPECT_EQ(error.rfind(file + c.message, 0), 0u) << error;
        // The one setting in each of these files is unusable, so the engine must end up with the
        // same text as one that was never given a file.
        EXPECT_EQ(e.settings_text(), enginehost::HostedEngine(machine).settings_text()) << c.text;
        e.install();
        enginetest::call(machine, ENG_ATTACH, DS);
        // A save is not stuck behind the file: it keeps a copy under a name that says why,
        // and the user is told where.
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE, BUF), 1u) << c.text << e.save_error();
        EXPECT_EQ(read_file(file + ".unreadable"), c.text);
        EXPECT_EQ(e.unreadable_copy(), file + ".unreadable");
        EXPECT_EQ(e.last_save().note,
                  "the settings file that could not be read is kept as " + file + ".unreadable");
        enginehost::Settings loaded;
        // The file written by the save must load without any complaint, otherwise the next start
        // would report it again and make another copy.
        EXPECT_EQ(enginehost::load_settings_file(file, loaded, error),
                  enginehost::LoadResult::loaded)
            << error;
        // Later saves only save.
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE_RETRY), 1u) << c.text;
        EXPECT_EQ(e.last_save().note, "");
        EXPECT_EQ(names_in(dir.path()),
                  (std::vector<std::string>{"tpk.cfg", "tpk.cfg.unreadable"}));
    }
}

// Every line it cannot take is told, one a line, and the lines around it are used.
TEST(SettingsFileLoad, EachLineItCannotTakeIsToldAndTheRestUsed) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    write_file(file, "wpm = 30\nhelp = 2\nspeed = 3\nkeys = 1\n");
    enginehost::Settings loaded;
    std::string error;
    EXPECT_EQ(enginehost::load_settings_file(file, loaded, error), enginehost::LoadResult::in_part);
    // The text is compared whole: one line for each problem, in the order of the file, with a line
    // break between them and none at the end.
    EXPECT_EQ(error, file +
                         ":2: help = 2 is outside the range setup takes, 0..1; the built-in 1 "
                         "is used\n" +
                         file + ":3: unknown setting 'speed'; the line is left out");
    enginehost::Settings expected;
    expected.wpm = 30;
    expected.key_count = 1;
    EXPECT_EQ(loaded, expected);
}

// An earlier copy is never replaced; a folder where the file should be is not moved.
TEST_F(SettingsFileTest, AnEarlierCopyStaysAndAFolderIsNeverSavedOver) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    write_file(file, "wpm = fast\n");
    // With this name taken, the new copy has to go to .unreadable-2. The two texts differ, so
    // replacing the earlier copy would be seen.
    write_file(file + ".unreadable", "tone = loud\n");
    std::string error;
    EXPECT_TRUE(engine.use_state_file(file, error));
    EXPECT_FALSE(error.empty());
    attach();
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    EXPECT_EQ(read_file(file + ".unreadable"), "tone = loud\n");
    EXPECT_EQ(read_file(file + ".unreadable-2"), "wpm = fast\n");
    EXPECT_EQ(engine.unreadable_copy(), file + ".unreadable-2");
}

// A crafted file must not drive the terminal the message is shown on.
TEST_F(SettingsFileTest, MessagesShowControlCharactersEscapedAndCutLongLines) {
    struct Case {
        const char* title;
        std::string text;
        std::string message;  // after the file name
    };
    // Of the 500 characters the message shows the first 60 and then three dots.
    const std::string long_line(500, 'x');
    const Case cases[] = {
        {"escape sequence", "\x1b]0;owned\x07\x1b[2J\n",
         ":1: expected 'name = value', found '\\x1B]0;owned\\x07\\x1B[2J'"},
        {"C1 control",
         "wpm = 1\xC2\x9B"
         "2J\n",
         ":1: wpm needs a number 0..65535"},
        {"binary name", "\x9b\xff = 1\n", ":1: unknown setting '\\x9B\\xFF'"},
        {"UTF-8 kept", "t\xC3\xB6ne = 1\n", ":1: unknown setting 't\xC3\xB6ne'"},
        {"long line", long_line + "\n",
         ":1: expected 'name = value', found '" + std::string(60, 'x') + "...'"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.file("tpk.cfg");
        write_file(file, c.text);
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        std::string error;
        EXPECT_TRUE(e.use_state_file(file, error)) << c.title;
        EXPECT_EQ(error.rfind(file + c.message, 0), 0u) << c.title << ": " << error;
        // Each file has one bad line, so its message is a single line and not even a line break
        // may appear in it.
        for (char ch : error) {
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << c.title;
        }
        // The loop above cannot see this control character: as UTF-8 it is the two bytes C2 and
        // 9B, both above 0x7F.
        EXPECT_EQ(error.find("\xC2\x9B"), std::string::npos) << c.title;
        // The bound holds the cutting of long lines to account: with the 500 characters in it the
        // message would be far over 140 beyond the file name.
        EXPECT_LT(error.size(), file.size() + 140) << c.title;
    }
}

TEST_F(SettingsFileTest, SavingThroughALinkReplacesItsTargetAndKeepsTheLink) {
    TempDir dir;
    const fs::path real = dir.path() / "dotfiles" / "tpk.cfg";
    const fs::path link = dir.path() / "config" / "tpk.cfg";
    fs::create_directories(real.parent_path());
    fs::create_directories(link.parent_path());
    write_file(real, "wpm = 20\n");
    // The target is relative, so it has to be resolved from the link's folder and not from the
    // directory the test runs in.
    fs::create_symlink("../dotfiles/tpk.cfg", link);
    std::string error;
    ASSERT_TRUE(engine.use_state_file(link.string(), error)) << error;
    attach();
    EXPECT_EQ(ax(ENG_GET_WPM), 20);
    call(ENG_SET_WPM, 33);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    // Renaming a new file onto the link's own path would turn the link into a plain file and leave
    // the real one at 20. The folder listings check that no temporary file is left in either
    // place.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../dotfiles/tpk.cfg");
    EXPECT_NE(read_file(real).find("\nwpm = 33\n"), std::string::npos) << read_file(real);
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator()),
              1)
        << "only the link is in its folder";
    EXPECT_EQ(names_in(real.parent_path()), std::vector<std::string>{"tpk.cfg"});
}

TEST_F(SettingsFileTest, ALinkToAFileNotYetThereIsFollowedToo) {
    TempDir dir;
    // Neither the target nor its folder exists, so the save must read the link itself to learn
    // where to write, then make the folder there.
    const fs::path real = dir.path() / "elsewhere" / "tpk.cfg";
    const fs::path link = dir.path() / "tpk.cfg";
    fs::create_symlink(real, link);
    std::string error;
    ASSERT_TRUE(engine.use_state_file(link.string(), error)) << error;
    attach();
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(real));
}

// The settings file's lines without those of the names given.
std::string settings_without(const enginehost::Settings& settings,
                             std::initializer_list<std::string_view> names) {
    std::istringstream in(enginehost::settings_text(settings));
    std::string out, line;
    while (std::getline(in, line)) {
        // The name ends at the first space, which relies on settings_text() writing lines as name,
        // space, equals sign, value.
        const std::string_view name = std::string_view(line).substr(0, line.find(' '));
        if (std::find(names.begin(), names.end(), name) == names.end()) out += line + '\n';
    }
    return out;
}

// A save writes its own comment at the top afresh (an older save's one line too), each value
// in the line that held it, the user's comments and blank lines where they were, and what the
// file left out at its end.
TEST_F(SettingsFileTest, ASaveKeepsTheUsersCommentsWhereTheyWere) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    const std::string own = "# my paddle, a Bencher\n  # indented\n";
    // Speed is given twice. The later line wins on reading, so 19 is in force. The save puts the
    // new value where the first stood and drops the second. Value lines are written anew, without
    // their indent or carriage return, while the user's comments keep theirs, such as the two
    // blanks before # indented.
    write_file(file, "# TapiKEYER simulated engine settings\n" + own +
                         "wpm=18\r\n"
                         "\n"
                         "# the tone my ears like\n"
                         "  tone = 600  \n"
                         "wpm = 19\n");
    std::string error;
    ASSERT_TRUE(engine.use_state_file(file, error)) << error;
    attach();
    EXPECT_EQ(ax(ENG_GET_WPM), 19);
    call(ENG_SET_WPM, 25);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    enginehost::Settings saved = engine.settings();
    // The order is the save's own comment, the user's lines with the values put in place, then the
    // settings the file did not have. Speed and tone are taken out of that last part because they
    // already have their lines.
    const std::string expected = std::string(enginehost::settings_file_comment()) + own +
                                 "wpm = 25\n\n# the tone my ears like\ntone = 600\n" +
                                 settings_without(saved, {"wpm", "tone"});
    EXPECT_EQ(read_file(file), expected);
    // Saved again: the comment a save writes is not doubled, the user's stay.
    call(ENG_SET_TONE, 700);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    std::string again = expected;
    // Old and new text are both ten characters long and nothing else is touched, so a second save
    // may differ from the first in this one value.
    again.replace(again.find("tone = 600"), 10, "tone = 700");
    EXPECT_EQ(read_file(file), again);
    enginehost::Settings loaded;
    EXPECT_EQ(enginehost::load_settings_file(file, loaded, error), enginehost::LoadResult::loaded)
        << error;
    EXPECT_EQ(loaded, engine.settings());
}

// Every name the file holds is said in the comment a save writes, and what a count counts.
TEST(SettingsFileComment, NamesEverySettingAndItsUnits) {
    const std::string comment(enginehost::settings_file_comment());
    enginehost::Settings all;
    all.keyboard = "setup";  // written only once chosen
    std::istringstream in(enginehost::settings_text(all));
    std::string line;
    while (std::getline(in, line)) {
        const std::string name = line.substr(0, line.find(' '));
        // The comment names the ports as ranges, com1..com4 and lpt1..lpt4, so a search for each
        // single name would fail; the list below looks for the ranges instead.
        if (name.rfind("com", 0) == 0 || name.rfind("lpt", 0) == 0) continue;
        EXPECT_NE(comment.find("#   " + name + " "), std::string::npos) << name;
    }
    for (const char* said :
         {"com1..com4, lpt1..lpt4", "half dots", "scan codes", "masks", "paragraphs", " Hz"}) {
        EXPECT_NE(comment.find(said), std::string::npos) << said;
    }
    for (char ch : comment) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F));
}

// A file an editor (or another program) changed during the run is not written over unseen:
// the save and the form's retry at once fail, saying so; the save after writes over it,
// keeping the edit's comments. An edit that cannot be read is kept first.
TEST_F(SettingsFileTest, AFileChangedDuringTheRunIsSaidBeforeASaveWritesOverIt) {
    struct Case {
        const char* edit;
        const char* kept;  // the copy made when the change is told; nullptr: none
    };
    // The first edit can be read, so no copy is made and its comment must outlive the save. The
    // other two cannot, and their text has to be found in the copy.
    const Case cases[] = {
        {"# tuned by hand\nwpm = 30\n", nullptr},
        {"wpm = thirty\n", "wpm = thirty\n"},
        {"garbage\x01\n", "garbage\x01\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.file("tpk.cfg");
        write_file(file, "wpm = 18\n");
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        std::string error;
        ASSERT_TRUE(e.use_state_file(file, error)) << error;
        e.install();
        enginetest::call(machine, ENG_ATTACH, DS);
        // This first save succeeds, so the refusal after the edit comes from the edit and not from
        // the engine's own writing of the file.
        ASSERT_EQ(enginetest::call(machine, ENG_SAVE, BUF), 1u) << e.save_error();
        write_file(file, c.edit);
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE, BUF), 0u) << c.edit;
        // The message always begins with this text; for an edit that cannot be read, the reason
        // and the name of the copy follow it. That is why the start and the later parts are
        // checked apart.
        std::string told = file +
                           " was changed since it was read (by an editor or another program): "
                           "not saved over it; save again to write these settings over it";
        if (c.kept != nullptr) {
            EXPECT_EQ(read_file(file + ".unreadable"), c.kept);
            EXPECT_NE(e.save_error().find(". It cannot be read (" + file + ":1: "),
                      std::string::npos)
                << e.save_error();
            EXPECT_NE(e.save_error().find(") and is kept as " + file + ".unreadable"),
                      std::string::npos)
                << e.save_error();
        }
        EXPECT_EQ(e.save_error().rfind(told, 0), 0u) << e.save_error();
        // The form retries at once after a failed save, before the user could have seen the
        // message. If the retry went through, the edit would be lost unseen, so it must fail and
        // leave the file as edited.
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE_RETRY), 0u) << c.edit;
        EXPECT_EQ(read_file(file), c.edit);
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE, BUF), 1u) << e.save_error();
        const std::string now = read_file(file);
        // The speed is the engine's 18, not the 30 of the edit: the save keeps the edit's comments
        // but not its values.
        EXPECT_NE(now.find("\nwpm = 18\n"), std::string::npos) << now;
        EXPECT_EQ(now.find("# tuned by hand\n") != std::string::npos, c.kept == nullptr) << now;
        EXPECT_EQ(names_in(dir.path()).size(), c.kept != nullptr ? 2u : 1u);
        // Its own saves are no change.
        EXPECT_EQ(enginetest::call(machine, ENG_SAVE, BUF), 1u) << e.save_error();
    }
}

// In a sticky folder anyone may write (/tmp), a link is followed only when it is the user's
// or the folder owner's: another user's link would make a save by root replace what it
// leads to. Elsewhere, or for those two, links are followed as before.
TEST(SettingsFileLinks, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
    struct Case {
        const char* title;
        mode_t folder_mode;
        uid_t link_owner;
        bool followed;
    };
    // Plain numbers are enough for owners; no accounts with these ids are needed. The test runs as
    // root, so the user's own link is the one with owner 0.
    constexpr uid_t folder_owner = 4000;
    // Three things must come together for a refusal: a sticky folder, write access for others, and
    // a link owned by neither the user nor the folder's owner. The first row has all three, and
    // each other row lacks one.
    const Case cases[] = {
        {"another's in a sticky folder", 01777, 4001, false},
        {"the folder owner's", 01777, folder_owner, true},
        {"the user's own", 01777, 0, true},
        {"another's, folder not sticky", 0777, 4001, true},
        {"another's, sticky folder only its owner writes", 01755, 4001, true},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const fs::path shared = dir.path() / ("shared" + std::to_string(++n));
        const fs::path target = dir.path() / ("root" + std::to_string(n) + ".cfg");
        const fs::path link = shared / "tpk.cfg";
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), folder_owner, folder_owner), 0);
        // The mode is set explicitly because the one given at creation is narrowed by the
        // process's umask, which would take the write access for others away.
        ASSERT_EQ(::chmod(shared.c_str(), c.folder_mode), 0);
        write_file(target, "# root's\n");
        fs::create_symlink(target, link);
        // lchown() changes the link itself; chown() would follow it and change the target's owner
        // instead.
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        std::string error;
        EXPECT_EQ(enginehost::save_settings_file(link.string(), enginehost::Settings{}, error),
                  c.followed)
            << c.title << ": " << error;
        // The target's text must change exactly when the link is followed. A refusal that still
        // wrote to the target fails here even though the answer was right.
        EXPECT_EQ(read_file(target) == "# root's\n", !c.followed) << c.title;
        if (!c.followed) {
            EXPECT_EQ(error, "cannot follow the link " + link.string() +
                                 ": it belongs to user 4001 in " + shared.string() +
                                 ", a sticky folder anyone may write, where a link is followed "
                                 "only when it is yours or the folder owner's")
                << c.title;
            // The same rule must hold for making a copy and for resolving the link on its own,
            // since both would otherwise reach the target by another way.
            std::string kept;
            EXPECT_FALSE(enginehost::keep_unreadable_file(link.string(), kept, error));
            std::string target_path = link.string();
            EXPECT_FALSE(enginehost::follow_settings_links(target_path, error));
        }
    }
}

TEST_F(SettingsFileTest, ASaveKeepsTheFilesModeAndOwner) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    write_file(file, "wpm = 20\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    // Only a process that may give files away can show the owner kept.
    const bool may_chown = ::geteuid() == 0;
    // The ids differ from root's, so a replacement file that simply belonged to the process would
    // be seen as owner 0.
    const uid_t owner = 4321;
    const gid_t group = 4322;
    if (may_chown) {
        ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    }
    std::string error;
    ASSERT_TRUE(engine.use_state_file(file, error)) << error;
    attach();
    call(ENG_SET_WPM, 33);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits along with the permissions, so a save that
    // added one of them would fail too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (may_chown) {
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
    EXPECT_NE(read_file(file).find("\nwpm = 33\n"), std::string::npos);
}

TEST_F(SettingsFileTest, AnUnreadableFileIsReportedAndNeverOverwritten) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    // A folder cannot be read as a file by any user, so the test also works as root, where taking
    // away read permission would have no effect. Unlike a file with bad lines, this makes
    // use_state_file() answer false.
    fs::create_directory(file);
    std::string error;
    EXPECT_FALSE(engine.use_state_file(file, error));
    EXPECT_NE(error.find("cannot read settings file " + file), std::string::npos) << error;
    attach();
    // Before writing over a file it could not read, the save has to keep a copy. A folder cannot
    // be copied that way, so the save stops there, and its message gives both reasons.
    EXPECT_EQ(ax(ENG_SAVE, BUF), 0);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(engine.save_error(), "not saved over " + file +
                                       ", which could not be read: cannot keep a copy of " + file +
                                       ": not a regular file");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tpk.cfg"});
}

// Presets may play an engine that holds what setup never sets; a save must still never
// write a file the next start refuses.
TEST_F(SettingsFileTest, ASaveOfSettingsTheFileWouldRefuseWritesNothing) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    write_file(file, "wpm = 20\n");
    std::string error;
    ASSERT_TRUE(engine.use_state_file(file, error)) << error;
    // A preset takes any number that fits the field, so 0 is accepted here although setup's range
    // is 1..99. The range is checked at the save, before the file is touched.
    preset("wpm", "0");
    attach();
    EXPECT_EQ(ax(ENG_SAVE, BUF), 0);
    EXPECT_EQ(engine.save_error(), "wpm = 0 is outside the range setup takes, 1..99");
    EXPECT_EQ(read_file(file), "wpm = 20\n");
}

// The old file stays whole whenever the new one does not reach the disk whole.
class FailedSaveTest : public EngineTest {
  protected:
    // Each test starts with 20 in the file and 40 in the engine, so the speed found in the file
    // tells whether a save got through.
    void SetUp() override {
        EngineTest::SetUp();
        write_file(file, old_text);
        std::string error;
        ASSERT_TRUE(engine.use_state_file(file, error)) << error;
        attach();
        call(ENG_SET_WPM, 40);
    }
    // For use after a failed save: the file must be the same byte for byte, and the engine must
    // have a reason to show.
    void expect_old_file_alone() {
        EXPECT_EQ(read_file(file), old_text);
        EXPECT_FALSE(engine.save_error().empty());
    }

    // The order of these members matters. They are initialised from the top and file is made from
    // dir, so dir has to come first.
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    const std::string old_text = "wpm = 20\n";
};

TEST_F(FailedSaveTest, WhenTheTemporaryFileCannotBeMadeAndRetrySucceedsLater) {
    // Out of file descriptors: no file can be made, whoever the process runs as.
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    limit = saved;
    // With a limit of 0 no new descriptor can be opened, while those already open go on working.
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &limit);
    // The answer is kept and the limit put back before anything is checked, because reading the
    // file for the checks needs a descriptor too.
    const uint16_t answer = ax(ENG_SAVE, BUF);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(answer, 0);
    expect_old_file_alone();
    EXPECT_NE(engine.save_error().find("cannot create a temporary file beside " + file),
              std::string::npos)
        << engine.save_error();
    // The failed save must not leave the engine stuck: with descriptors available again, the retry
    // writes the same settings without a new ENG_SAVE.
    EXPECT_EQ(ax(ENG_SAVE_RETRY), 1) << engine.save_error();
    EXPECT_NE(read_file(file).find("wpm = 40\n"), std::string::npos);
}

TEST_F(FailedSaveTest, WhenTheDiskFillsUpHalfway) {
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with an error instead, and the engine can handle it as it
    // would a full disk.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{}, saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit = saved;
    limit.rlim_cur = 40;  // the settings text is longer
    setrlimit(RLIMIT_FSIZE, &limit);
    const uint16_t answer = ax(ENG_SAVE, BUF);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(answer, 0);
    expect_old_file_alone();
    // The part written before the limit was hit must be removed again, not left beside the
    // settings file.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tpk.cfg"});
}

TEST_F(FailedSaveTest, WhenTheFolderCannotBeMade) {
    pcmodel::Pc machine;
    enginehost::HostedEngine e(machine);
    std::string error;
    // The path leads through a plain file, so the folder cannot be made, even by root. Naming it
    // is still accepted, like any file not there yet, and the failure comes with the save.
    ASSERT_TRUE(e.use_state_file(file + "/sub/tpk.cfg", error));  // under a plain file
    e.install();
    enginetest::call(machine, ENG_ATTACH, DS);
    EXPECT_EQ(enginetest::call(machine, ENG_SAVE, BUF), 0u);
    EXPECT_NE(e.save_error().find("cannot create folder"), std::string::npos) << e.save_error();
    EXPECT_EQ(read_file(file), old_text);
}

// Another writer's file, or a torn one from a crash: neither is in the way, nor touched.
TEST_F(FailedSaveTest, TemporaryFilesOfOthersAreLeftAlone) {
    // One name is the obvious fixed choice for a temporary file, the other has a random-looking
    // ending. The save must neither fail because they exist nor use them or clear them away.
    write_file(file + ".tmp", "wpm = 9\ntone = ");
    write_file(dir.path() / ".tpk.cfg.a1B2c3", "wpm = 9\n");
    EXPECT_EQ(ax(ENG_SAVE, BUF), 1) << engine.save_error();
    EXPECT_NE(read_file(file).find("wpm = 40\n"), std::string::npos);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{".tpk.cfg.a1B2c3", "tpk.cfg", "tpk.cfg.tmp"}));
    EXPECT_EQ(read_file(file + ".tmp"), "wpm = 9\ntone = ");
}

TEST(Presets, RefuseUnknownNamesAndBadValues) {
    const std::string long_text(121, 'D');
    struct Case {
        const char* name;
        const char* value;
        const char* message;  // the start of it
    };
    // The rows go one step over the limits: 121 characters where 120 fit, 0x100 for a byte,
    // 0x10000 for a word. The words for iambic and keyboard must match in case too. The name
    // status is known here, though the settings file refuses it, because a preset may also fix an
    // answer.
    const Case cases[] = {
        {"speed", "12", "unknown engine setting 'speed'"},
        {"wpm", "", "wpm needs a number 0..65535"},
        {"wpm", "12x", "wpm needs a number"},
        {"wpm", "0x", "wpm needs a number"},
        {"wpm", "+12", "wpm needs a number"},
        {"tone", "65536", "tone needs a number 0..65535"},
        {"interface", "0x100", "interface needs a number 0..255"},
        {"status", "2", "status needs a number 0..1"},
        {"save", "-1", "save needs a number"},
        {"keymap", "0x36,0x27", "keymap needs six words"},
        {"keymap", "1,2,3,4,5,0x10000", "keymap needs six words"},
        {"dir", long_text.c_str(), "dir longer than 120 characters"},
        {"name", " TPK.EXE", "name begins or ends with a blank"},
        {"macro", "DEF.TPM ", "macro begins or ends with a blank"},
        {"iambic", "C", "iambic needs A or B"},
        {"iambic", "a", "iambic needs A or B"},
        {"com1", "", "com1 needs a device's path"},
        {"lpt4", "/dev/parport\x01", "lpt4 path holds a control character"},
        {"keyboard", "X11", "keyboard needs x11|evdev|setup, not 'X11'"},
        {"keyboard", "", "keyboard needs x11|evdev|setup, not ''"},
    };
    for (const Case& c : cases) {
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        const std::string before = e.settings_text();
        std::string error;
        EXPECT_FALSE(e.preset(c.name, c.value, error)) << c.name << '=' << c.value;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << '=' << c.value << ": " << error;
        // A refused preset must leave all settings alone, not just the one it named.
        EXPECT_EQ(e.settings_text(), before);
    }
}

TEST(Presets, SetWhatTheEngineAnswers) {
    pcmodel::Pc machine;
    enginehost::HostedEngine e(machine);
    // Decimal and hexadecimal input are mixed on purpose with one fixed form of output: 0x63 is
    // written as 99, 27 in the key map as 0x001B and 768 for the display as 0x0300.
    const std::pair<const char*, const char*> presets[] = {
        {"keys", "1"},
        {"interface", "9"},
        {"pacing", "0"},
        {"wpm", "0x63"},
        {"tone", "1000"},
        {"letter", "7"},
        {"space", "8"},
        {"help", "0"},
        {"dir", "C:"},
        {"name", "ABC.EXE"},
        {"macro", "X.TPM"},
        {"limit", "8190"},
        {"keymap", "0xE01D,0x1A,27,0x50,0x40,0x80"},
        {"display", "768"},
    };
    std::string error;
    for (const auto& [name, value] : presets) ASSERT_TRUE(e.preset(name, value, error)) << error;
    EXPECT_EQ(e.settings_text(),
              "keys = 1\ninterface = 9\npacing = 0\n"
              "keymap = 0xE01D,0x001A,0x001B,0x0050,0x0040,0x0080\n"
              "wpm = 99\ntone = 1000\nletter = 7\nspace = 8\nhelp = 0\ndir = C:\n"
              "name = ABC.EXE\nmacro = X.TPM\nlimit = 8190\ndisplay = 0x0300\niambic = A\n"
              "com1 = /dev/ttyS0\ncom2 = /dev/ttyS1\ncom3 = /dev/ttyS2\ncom4 = /dev/ttyS3\n"
              "lpt1 = /dev/parport0\nlpt2 = /dev/parport1\nlpt3 = /dev/parport2\n"
              "lpt4 = /dev/parport3\n");
}

// Left out, the keyboard is whatever the desktop has; once chosen it is written and read back.
TEST(Presets, TheKeyboardIsWrittenOnlyOnceChosen) {
    pcmodel::Pc machine;
    enginehost::HostedEngine e(machine);
    EXPECT_EQ(e.settings_text().find("keyboard"), std::string::npos);
    std::string error;
    // The words are set one after the other on the same engine, so each must replace the one
    // before it. The keyboard line is expected last, after the ports.
    for (const char* word : {"x11", "evdev", "setup"}) {
        ASSERT_TRUE(e.preset("keyboard", word, error)) << error;
        EXPECT_TRUE(e.settings_text().ends_with(std::string("keyboard = ") + word + "\n"));
    }
}

}  // namespace

namespace {

// Savers on one file at once, and a reader: every save succeeds and every read finds a
// whole file, one saver's or another's.
TEST(ConcurrentSaves, NoneFailsAndNoReaderSeesAPartOfAFile) {
    enginetest::TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    constexpr int savers = 8;
    constexpr int saves = 25;
    // The threads only count; the checks come after they are joined. A message is kept as well,
    // but just the first, under the lock.
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::atomic<int> torn{0};
    std::string first_error;
    std::mutex error_lock;
    std::thread reader([&] {
        while (!done) {
            if (!fs::exists(file)) continue;  // before the first save
            const std::string text = read_file(file);
            // The display line stands behind most of the settings and the text ends in a line
            // break, so a file cut short lacks one of the two. The order of the tests matters:
            // back() is reached only when the line was found, and so never on an empty string.
            if (text.find("\ndisplay = ") == std::string::npos || text.back() != '\n') ++torn;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < savers; ++t) {
        // The number t is captured by value because the loop changes it while the threads run. It
        // gives each saver its own speed, 10 to 17, so their files differ.
        threads.emplace_back([&, t] {
            enginehost::Settings settings;
            settings.wpm = static_cast<uint16_t>(10 + t);
            for (int i = 0; i < saves; ++i) {
                std::string error;
                if (!enginehost::save_settings_file(file, settings, error)) {
                    ++failed;
                    const std::lock_guard<std::mutex> hold(error_lock);
                    if (first_error.empty()) first_error = error;
                }
            }
        });
    }
    // The savers are joined before done is set, so the reader watches the file for as long as
    // anyone writes. Joining the reader first would never return, since it runs until done is
    // true.
    for (std::thread& t : threads) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0) << first_error;
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"tpk.cfg"});
    enginehost::Settings loaded;
    std::string error;
    // Which saver wrote last is not fixed, so the speed is not checked, only that the file loads
    // completely.
    EXPECT_EQ(enginehost::load_settings_file(file, loaded, error), enginehost::LoadResult::loaded)
        << error;
}

}  // namespace
