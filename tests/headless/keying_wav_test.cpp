// Each keying mode, keyed with strokes (presses and releases) on the test screen, measured
// from the samples of --sound-file and read back from the screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/wav_measure.h"

namespace {

namespace fs = std::filesystem;

constexpr double TOLERANCE_MS = 1.0;
// The one key is ';', the dot and dash keys the defaults.
const char* const semicolon_map = "keymap=0x0027,0x0027,0x0028,0x0030,0x0010,0x0020";

// The test screen's row of typed characters: what follows its pattern box.
std::string typed_on_test_screen(const std::string& screen) {
    const std::string marker = "<Esc> \xe2\x94\x82";  // "<Esc> │" in the dump's UTF-8
    const size_t row = screen.find(marker);
    if (row == std::string::npos) return "(no test screen)";
    const size_t box_end = screen.find("\xe2\x94\x82", row + marker.size());
    const size_t from = box_end + 3;
    const size_t end = screen.find('\n', from);
    std::string text = screen.substr(from, end - from);
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(" \xe2\x96\x91");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

TEST(KeyingWav, EachModeSoundsWhatItDecodes) {
    // 12 wpm: a dot is 100 ms. Lengths and gaps of the tones heard, in ms.
    const struct {
        const char* name;
        std::vector<std::string> settings;
        const char* strokes;
        const char* typed;
        std::vector<double> lengths;
        std::vector<double> gaps;
    } cases[] = {
        {"one key: held under two dots a dot, longer a dash; the tone as long as the hold",
         {"keys=1", semicolon_map},
         "\";\" hold:80 wait:100 \";\" hold:250",
         "A",
         {80, 250},
         {100}},
        {"Iambic: a held dot key repeats dots at the speed",
         {},
         "\";\" hold:450",
         "S",
         {100, 100, 100},
         {100, 100}},
        {"Iambic: both held alternate; the second, pressed during the first, follows it",
         {},
         "down \"'\" wait:20 down \";\" wait:1030 up \";\" up \"'\"",
         "C",
         {300, 100, 300, 100},
         {100, 100, 100}},
        {"Bug: the dash key is one dash for as long as it is held",
         {"pacing=0"},
         "\"'\" hold:700",
         "T",
         {700},
         {}},
        {"Bug: the dot key repeats dots", {"pacing=0"}, "\";\" hold:250", "I", {100, 100}, {100}},
        {"Iambic A: a squeeze let go during the dash ends with it",
         {},
         "down \";\" wait:20 down \"'\" wait:430 up \";\" up \"'\"",
         "A",
         {100, 300},
         {100}},
        {"Iambic B: the same squeeze gets its dot after the dash",
         {"iambic=B"},
         "down \";\" wait:20 down \"'\" wait:430 up \";\" up \"'\"",
         "R",
         {100, 300, 100},
         {100, 100}},
        {"Bug: a dash tap sounds as short as it is and is a dot",
         {"pacing=0"},
         "\"'\" hold:30",
         "E",
         {30},
         {}},
        {"Bug: two dash taps are two dots",
         {"pacing=0"},
         "\"'\" hold:30 wait:170 \"'\" hold:30",
         "I",
         {30, 30},
         {170}},
        {"Bug: a dash pressed while a dot sounds follows a dot later, as long as it is held",
         {"pacing=0"},
         "\";\" hold:50 wait:10 \"'\" hold:440",
         "A",
         {100, 440},
         {100}},
        {"Bug: the dash key closed again within a dot of opening sounds at once, as held",
         {"pacing=0"},
         "\"'\" hold:300 wait:50 \"'\" hold:300",
         "M",
         {300, 300},
         {50}},
        {"Bug: the dot key held through a dash sounds its dot a dot after the dash",
         {"pacing=0"},
         "down \"'\" wait:20 down \";\" wait:280 up \"'\" wait:150 up \";\"",
         "N",
         {300, 100},
         {100}},
        {"one key, presses alone: a lone press is a dot when its window of three dots closes",
         {"keys=1", semicolon_map},
         "\";\"",
         "E",
         {100},
         {}},
        {"one key, presses alone: a second press inside the window is a dash from it",
         {"keys=1", semicolon_map},
         "\";\" wait:150 \";\"",
         "T",
         {300},
         {}},
        {"one key, presses alone: a third press waits for the dash and a dot's gap",
         {"keys=1", semicolon_map},
         "\";\" wait:50 \";\" wait:50 \";\"",
         "N",
         {300, 100},
         {100}},
        {"one key, presses alone: a lone press after queued dashes sounds its dot after them",
         {"keys=1", semicolon_map},
         "\";;;;;\"",
         "G",
         {300, 300, 100},
         {100, 100}},
        {"two keys, presses alone: each press one element, a dot after the one before",
         {},
         "\";\" \"'\"",
         "A",
         {100, 300},
         {100}},
    };
    char dir_pattern[] = "/tmp/tapikeyer-wav-XXXXXX";
    ASSERT_NE(mkdtemp(dir_pattern), nullptr);
    // Gone however the test ends, a failed assertion included.
    const std::unique_ptr<char, void (*)(char*)> gone(dir_pattern,
                                                      [](char* d) { fs::remove_all(d); });
    const std::string wav_path = std::string(dir_pattern) + "/keying.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{
            "--sound-file", wav_path, "--dump",
            "screen",       "--keys", std::string("\"T\" wait:300 ") + c.strokes + " wait:1500"};
        for (const std::string& s : c.settings) {
            args.push_back("--engine-set");
            args.push_back(s);
        }
        const auto run = support::run_headless(args);
        ASSERT_EQ(run.status, 0) << support::command_line(args) << '\n' << run.err;
        EXPECT_EQ(typed_on_test_screen(run.dumps.at("screen")), c.typed);
        support::Wav wav;
        ASSERT_TRUE(support::read_wav(wav_path, wav));
        const auto found = support::bursts(wav);
        ASSERT_EQ(found.size(), c.lengths.size());
        for (size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE("tone " + std::to_string(i));
            EXPECT_NEAR(found[i].length_ms(), c.lengths[i], TOLERANCE_MS);
            if (i > 0) {
                EXPECT_NEAR(found[i].on_ms - found[i - 1].off_ms, c.gaps[i - 1], TOLERANCE_MS);
            }
        }
    }
}

}  // namespace

namespace {

// A script that ends with a key down lets go of it there: a held Iambic key would key on
// forever and the run would never end.
TEST(KeyingWav, AKeyStillDownWhenTheScriptEndsIsLetGo) {
    const auto run =
        support::run_headless({"--dump", "screen", "--keys", "\"T\" wait:300 down \";\""});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(typed_on_test_screen(run.dumps.at("screen")), "E");
}

}  // namespace

namespace {

// Keyed on the form, a letter is the key it types: a hotkey selects its item, and no
// Auto-SPACE follows to step the item's choice or blank its field.
TEST(KeyingOnTheForm, ALetterSelectsItsItemAndChangesNothing) {
    const auto untouched = support::run_headless({"--dump", "settings"});
    ASSERT_EQ(untouched.status, 0) << untouched.err;
    const struct {
        const char* letter;
        const char* presses;   // the dot and dash keys, pressed alone
        const char* selected;  // the item's label as the form shows it selected
    } cases[] = {
        {"P", "\";\" \"'\" \"'\" \";\"", "Code Pacing (Iambic)"},
        {"H", "\";\" \";\" \";\" \";\"", "On-line Help (takes 4K)"},
        {"W", "\";\" \"'\" \"'\"", "Words-per-Minute (1-99)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        const auto run = support::run_headless(
            {"--dump", "settings,screen", "--keys", std::string(c.presses) + " wait:3000"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.dumps.at("settings"), untouched.dumps.at("settings"));
        EXPECT_NE(run.dumps.at("screen").find(c.selected), std::string::npos)
            << run.dumps.at("screen");
    }
}

}  // namespace
