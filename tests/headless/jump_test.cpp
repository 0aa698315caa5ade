// The headless runner jumps over the program's waits: every dump, traces with their repeat
// counts included, must read as when every poll runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "headless/runner.h"

namespace {

// Compares runs that jump over waiting time with runs that step through every poll, and checks the
// ways a key script can be given. Each test passes command-line arguments to run, which parses
// them, switches jumping on or off and collects status and output. The scenario table feeds one
// parameterized test that makes both runs and demands identical text. Other tests compare scripts
// from a file or standard input with the same script on the command line, check the refusals, and
// hold jumped runs against stored traces.
struct Case {
    const char* name;
    std::vector<std::string> args;  // the --dump list is added
};

// The status starts at -1, which none of the tests expects, so an outcome never filled in cannot
// pass for a real one.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Parses args as a command line and runs it. A parse failure gives status 2 with the parser's bare
// message in err, and headless::run is not called. Jumping is set directly on the options after
// parsing.
Outcome run(std::vector<std::string> args, bool jumps) {
    // The name must go in before the pointers are collected, since inserting moves the strings and
    // would leave argv pointing at the old places.
    args.insert(args.begin(), "tapikeyer-headless");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    headless::Options options;
    bool help = false;
    std::string error;
    if (!headless::parse_options(static_cast<int>(argv.size()), argv.data(), options, help,
                                 error)) {
        return {2, "", error};
    }
    options.jumps = jumps;
    std::ostringstream out, err;
    const int status = headless::run(options, out, err);
    return {status, out.str(), err.str()};
}

// The settings dump is refused without the simulated engine, so scenarios with --engine none use
// the shorter list.
const std::string ALL = "screen,attrs,cursor,state,trace,settings";
const std::string NO_ENGINE = "screen,attrs,cursor,state,trace";

class JumpedRun : public ::testing::TestWithParam<Case> {};

TEST_P(JumpedRun, PrintsWhatASteppedRunPrints) {
    std::vector<std::string> args = GetParam().args;
    bool engine = true;
    // Any argument that is exactly none counts as switching the engine off; the option in front of
    // it is not looked at.
    for (const std::string& a : args) engine = engine && a != "none";
    args.insert(args.begin(), {"--dump", engine ? ALL : NO_ENGINE});
    const Outcome stepped = run(args, false);
    const Outcome jumped = run(args, true);
    // The stepped run is the yardstick and has to succeed. Otherwise two runs failing alike would
    // compare equal and prove nothing.
    ASSERT_EQ(stepped.status, 0) << stepped.err;
    EXPECT_EQ(jumped.status, stepped.status);
    EXPECT_EQ(jumped.err, stepped.err);
    EXPECT_EQ(jumped.out, stepped.out);
}

// Each row runs twice, and its name becomes part of the test's name, so names must be unique and
// hold only letters, digits or underscores. Rows with long waits, such as wait:20000, give the
// jumps the most to skip, while an empty script covers the start alone.
const Case scenarios[] = {
    {"Start", {"--keys", ""}},
    {"StartUnlinked", {"--engine", "none", "--keys", ""}},
    {"MovesOnACgaWithSnow", {"--machine", "cga", "--keys", "Down Down Up PgDn Right"}},
    {"MovesOnTheMonochromeAdapter", {"--machine", "mda", "--keys", "Down Up PgDn"}},
    {"Editors", {"--keys", "\"W\" \"15\" Enter \"L\" \"4.5\" Enter \"D\" \"C:\\\\FOO\" Enter"}},
    {"YesNoAndCycles", {"--keys", "\"P\" Space \"Y\" \"N\" \"K\" Space \"I\" Space Space"}},
    {"CaptureAnswered", {"--keys", "\"C\" cap:39 cap:40"}},
    {"CaptureTyped", {"--engine-set", "interface=1", "--keys", "\"C\" \"[\" \"]\""}},
    {"CaptureTimesOut", {"--keys", "\"C\" wait:12000 Down"}},
    {"TestScreenTyped", {"--keys", "\"T\" \"abc\" BS F7 \"d\" Break \"e\" Esc"}},
    {"TestScreenKeyed", {"--keys", "\"T\" \";\" \"'\" wait:1000 \";\" wait:3000 Esc"}},
    {"TestScreenElements", {"--keys", "\"T\" elem:5 elem:11 wait:300 \"x\" elem:0 \"y\" Esc"}},
    {"TestScreenOneKey",
     {"--engine-set", "keys=1", "--keys", "\"T\" \";\" wait:100 \";\" wait:2000 Esc"}},
    {"KeyedOnTheFormWithAutoSpace", {"--keys", "\";\" wait:200 \";\" wait:400 wait:5000"}},
    {"AutoSpaceLitFromTheStart", {"--engine-set", "status=1", "--keys", "Down Down Down Down"}},
    {"WaitOnTheAutoSpaceItem", {"--keys", "\"A\" wait:3000 Down"}},
    {"SaveOnlyThenRun", {"--keys", "\"W\" \"20\" Enter \"S\" \"R\""}},
    {"SaveRefusedAndRetried",
     {"--engine-set", "save=0", "--engine-set", "retry=1", "--keys", "\"S\" Enter Enter"}},
    {"Quit", {"--keys", "\"F\" \"800\" Enter \"Q\""}},
    {"LongWaits", {"--keys", "wait:20000 Down wait:10000"}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, JumpedRun, ::testing::ValuesIn(scenarios),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(KeysFile, ReadsTheScriptFromAFileOrStandardInput) {
    // Line breaks part the keys just as blanks do, so the same text serves as argument, file and
    // standard input.
    const std::string keys = "Down Down\n\"W\" \"15\"\nEnter\n";
    const std::string path = ::testing::TempDir() + "keys-file-test.txt";
    std::ofstream(path) << keys;
    const Outcome given = run({"--dump", "screen,trace", "--keys", keys}, true);
    const Outcome from_file = run({"--dump", "screen,trace", "--keys-file", path}, true);
    std::istringstream in(keys);
    // std::cin is pointed at the string for one run. The old buffer must be put back before this
    // test returns, because in is local and std::cin would be left with a dangling pointer.
    std::streambuf* saved = std::cin.rdbuf(in.rdbuf());
    const Outcome from_input = run({"--dump", "screen,trace", "--keys-file", "-"}, true);
    std::cin.rdbuf(saved);
    // Removed before the checks, as a failing ASSERT returns at once and would leave the file
    // behind.
    std::remove(path.c_str());
    ASSERT_EQ(given.status, 0);
    EXPECT_EQ(from_file.out, given.out);
    EXPECT_EQ(from_input.out, given.out);
}

TEST(KeysFile, RefusesAMissingFileABadScriptAndBothScripts) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--keys-file", "/nonexistent/keys"},
         "tapikeyer-headless: --keys-file: cannot read '/nonexistent/keys': No such file or "
         "directory\n"},
        {{"--keys-file", ""}, "--keys-file needs a file name"},
        {{"--keys", "Down", "--keys-file", "x"}, "--keys and --keys-file exclude each other"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args, true);
        EXPECT_EQ(o.status, 2) << c.message;
        // The whole text is compared. Parser messages come without the program's name, because run
        // hands them back as they are.
        EXPECT_EQ(o.err, c.message);
    }
    const std::string path = ::testing::TempDir() + "bad-keys-test.txt";
    std::ofstream(path) << "Down\nNoSuchKey\n";
    // This file can be read, so the refusal comes from its contents: Down is accepted and the
    // unknown second key is named.
    const Outcome bad = run({"--keys-file", path}, true);
    std::remove(path.c_str());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "tapikeyer-headless: --keys-file: unknown key 'NoSuchKey'\n");
}

}  // namespace

namespace {

// Traces written before waits were jumped over, repeat counts and all.
TEST(RecordedTraces, ReadTheSameWithJumps) {
    const struct {
        const char* golden;
        const char* keys;
    } cases[] = {
        {"wait_capture_timeout.txt", "\"C\" wait:15000 Down"},
        {"wait_keyed_auto_space.txt", "\";\" wait:200 \";\" wait:400 wait:5000"},
        {"wait_test_screen.txt",
         "\"T\" \";\" \"'\" wait:1000 \";\" wait:3000 elem:5 wait:700 Esc wait:60000 Down"},
    };
    for (const auto& c : cases) {
        // Only the jumped run is made here; the stored text takes the place of the stepped one.
        const Outcome o = run({"--dump", "trace,state,cursor", "--keys", c.keys}, true);
        // Opened in binary so that no line ending is translated and the comparison is byte for
        // byte. If the file cannot be opened, golden stays empty and does not match the dumps.
        std::ifstream file(std::string(TAPIKEYER_GOLDEN_DIR) + "/" + c.golden, std::ios::binary);
        std::ostringstream golden;
        golden << file.rdbuf();
        EXPECT_EQ(o.out, golden.str()) << c.golden;
    }
}

}  // namespace
