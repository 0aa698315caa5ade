// The headless runner with the simulated engine: its options, and the script reaching the
// engine (keys to key with, capture answers, element bytes), shown with small programs in
// setup's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "engine/gate.h"
#include "engine/operations.h"
#include "headless/runner.h"
#include "platform/machine.h"

namespace {

// What the small programs below saw during one run. The runner takes a plain function as program
// entry, so they report through this one global instead of through captures or parameters. `keys`
// and `elements` grow together, one entry each per key read.
struct Recorded {
    std::vector<std::string> arguments;
    std::vector<uint32_t> captures;
    std::vector<uint16_t> keys;
    std::vector<uint8_t> elements;  // the live element byte as each key arrived
};
Recorded recorded;

// Does setup's part of linking to the engine: clears the gate and the address, lets each argument
// be scanned for an address, then attaches. The clearing matters because these are globals and
// several runs share one test process; without it a run with no address argument would attach to
// the address of the run before. Arguments are recorded in the order given, with argv[0] left out.
void attach_from(int argc, char** argv) {
    reset_engine_gate();
    engine_segment = engine_offset = 0;
    for (int i = 1; i < argc; ++i) {
        recorded.arguments.emplace_back(argv[i]);
        scan_engine_argument(argv[i]);
    }
    engine_attach(engine_segment, engine_offset, 256);
}

// Reads keys until the runner stops the run.
[[noreturn]] void read_keys() {
    // The answer is a far pointer, segment in the high word and offset in the low word. It is
    // fetched once, but the byte behind it is read again after every key, which is what makes the
    // recorded values live.
    const uint32_t element = engine_call(ENG_GET_ELEMENT_PTR);
    for (;;) {
        machine::Registers r{0x0000, 0, 0, 0, 0};
        // AH = 0 waits for a key and returns it in AX, scan code high and character low: 0x1E61 is
        // the A key giving 'a'. The loop has no exit of its own, so the run has to be stopped from
        // inside a machine call.
        machine::bios_interrupt(0x16, r);
        recorded.keys.push_back(r.ax);
        recorded.elements.push_back(machine::peek_byte(static_cast<uint16_t>(element >> 16),
                                                       static_cast<uint16_t>(element)));
    }
}

void keys_program(int argc, char** argv) {
    attach_from(argc, argv);
    read_keys();
}

// Asks for three captures whatever the script holds, so a script with two suitable tokens also
// shows what the third one answers. Keys that were not captured are still waiting when read_keys
// starts and end up in `recorded.keys`.
void capture_program(int argc, char** argv) {
    attach_from(argc, argv);
    engine_call(ENG_CAPTURE_BEGIN);
    for (int i = 0; i < 3; ++i) recorded.captures.push_back(engine_call(ENG_CAPTURE_KEY));
    engine_call(ENG_CAPTURE_END);
    read_keys();
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program in this process and collects both output streams. Clearing `recorded` first
// keeps the results of an earlier run in the same test out of the comparison. With no entry given,
// the runner's own default is used, which is the whole setup program.
Outcome run_with(headless::Options options, headless::ProgramEntry entry = nullptr) {
    recorded = {};
    std::ostringstream out, err;
    const int status = entry == nullptr ? headless::run(options, out, err)
                                        : headless::run(options, out, err, entry);
    return {status, out.str(), err.str()};
}

headless::Options script(const std::string& keys, std::vector<std::string> dumps = {"state"}) {
    headless::Options options;
    options.keys = keys;
    options.dumps = std::move(dumps);
    return options;
}

// The argv pointers refer to the strings in `args`, which is taken by value so that they stay
// valid and writable until the parser returns. argv[0] is filled because parsing starts after the
// program name. The help flag is dropped.
bool parse(std::vector<std::string> args, headless::Options& options, std::string& error) {
    std::vector<char*> argv{const_cast<char*>("tapikeyer-headless")};
    for (std::string& a : args) argv.push_back(a.data());
    bool help = false;
    return headless::parse_options(static_cast<int>(argv.size()), argv.data(), options, help,
                                   error);
}

TEST(HeadlessEngine, OptionsOfTheSimulatedEngine) {
    headless::Options options;
    std::string error;
    ASSERT_TRUE(parse({"--engine-set", "wpm=20", "--engine-set", "dir=C:\\A=B", "--state", "s.cfg",
                       "--dump", "settings,trace"},
                      options, error))
        << error;
    EXPECT_TRUE(options.engine);
    ASSERT_EQ(options.engine_settings.size(), 2u);
    EXPECT_EQ(options.engine_settings[1].first, "dir");
    // The split is at the first '=', so a value may hold more of them.
    EXPECT_EQ(options.engine_settings[1].second, "C:\\A=B");
    EXPECT_EQ(options.state_file, "s.cfg");

    struct Bad {
        std::vector<std::string> args;
        const char* message;
    };
    // The engine options are checked against `--engine none` in either order, and a dump that
    // needs the engine is found anywhere in the list, as in `screen,keying`.
    const Bad bad[] = {
        {{"--engine", "real"}, "unknown engine 'real' (sim, none)"},
        {{"--engine-set", "wpm"}, "--engine-set needs NAME=VALUE, not 'wpm'"},
        {{"--engine-set", "=12"}, "--engine-set needs NAME=VALUE, not '=12'"},
        {{"--engine-set"}, "--engine-set needs a value"},
        {{"--state", ""}, "--state needs a file name"},
        {{"--engine", "none", "--engine-set", "wpm=1"}, "--engine-set needs --engine sim"},
        {{"--state", "x", "--engine", "none"}, "--state needs --engine sim"},
        {{"--engine", "none", "--dump", "settings", "--", "x"},
         "--dump settings needs --engine sim"},
        {{"--engine", "none", "--dump", "screen,keying"}, "--dump keying needs --engine sim"},
    };
    for (const Bad& b : bad) {
        // Fresh options for each case, so an engine switched off by one case cannot cause the
        // error of the next.
        headless::Options o;
        EXPECT_FALSE(parse(b.args, o, error)) << b.message;
        EXPECT_EQ(error, b.message);
    }
}

TEST(HeadlessEngine, ABadEngineSettingIsAnErrorWithStatusTwo) {
    struct Case {
        const char* name;
        const char* value;
        const char* message;
    };
    // The messages are searched for as parts of the error output, so they may stop before its end.
    // U+202E, which reverses the text direction, is the three bytes E2 80 AE in UTF-8 and is
    // expected in that form.
    const Case cases[] = {
        {"speed", "12", "--engine-set speed=12: unknown engine setting 'speed'"},
        {"wpm", "fast", "--engine-set wpm=fast: wpm needs a number 0..65535"},
        {"keys", "300", "--engine-set keys=300: keys needs a number 0..255"},
        {"keymap", "1,2", "--engine-set keymap=1,2: keymap needs six words"},
        // What was given is shown as bytes where it would steer the terminal.
        {"com1", "\x1b[2J\x07", "--engine-set com1=\\x1B[2J\\x07: com1 path holds a control"},
        {"dir\u202e", "x", "--engine-set dir\\xE2\\x80\\xAE=x: unknown engine setting"},
        {"keys", "\u202e1", "--engine-set keys=\\xE2\\x80\\xAE1: keys needs a number"},
        // The list of names holds the devices and the keyboard too.
        {"com5", "/dev/ttyS4",
         "(keys interface pacing iambic wpm tone letter space help dir "
         "name macro limit keymap display com1..com4 lpt1..lpt4 keyboard version"},
    };
    for (const Case& c : cases) {
        headless::Options options = script("");
        // A valid setting goes first: it must not hide the bad one after it, and no dump may be
        // written.
        options.engine_settings = {{"wpm", "20"}, {c.name, c.value}};
        const Outcome r = run_with(options);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The executable itself.
    const std::string command =
        std::string(TAPIKEYER_HEADLESS) + " --engine-set version=0x10000 >/dev/null 2>&1";
    // std::system gives a wait status, not the exit code, so WIFEXITED has to hold before
    // WEXITSTATUS means anything. 0x10000 is one more than a 16-bit word can hold.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(HeadlessEngine, TheEnginesAddressComesFirstAmongTheArguments) {
    headless::Options options = script("");
    options.program_arguments = {"@AKAA:AABB", "x"};
    run_with(options, keys_program);
    // The letters A to P stand for the hex digits 0 to F, so the runner's own argument reads
    // 0A00:0010. The one passed by the test ends in B, 0011, which tells the two apart.
    EXPECT_EQ(recorded.arguments, (std::vector<std::string>{"@AKAA:AABA", "@AKAA:AABB", "x"}));

    options.engine = false;
    run_with(options, keys_program);
    EXPECT_EQ(recorded.arguments, (std::vector<std::string>{"@AKAA:AABB", "x"}));
}

TEST(HeadlessEngine, CaptureTakesTheNextTokenAndTheEndOfTheScriptAnswersZero) {
    Outcome r = run_with(script("cap:16 \";\"", {"state", "trace"}), capture_program);
    // `cap:16` answers its own number, the semicolon key answers its scan code 0x27, and the third
    // request finds the script used up.
    EXPECT_EQ(recorded.captures, (std::vector<uint32_t>{16, 0x27, 0}));
    EXPECT_TRUE(recorded.keys.empty());  // the captured key never reached the program
    EXPECT_NE(r.out.find("ENG_CAPTURE_KEY 0000 0000 0000 -> 00000027\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("ENG_CAPTURE_END"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("== state\nwaiting\n"), std::string::npos) << r.out;

    // On a switch interface only the switch keys are caught; others reach the program.
    headless::Options options = script("\"a\" \"[\" \"]\"");
    options.engine_settings = {{"interface", "1"}};
    run_with(options, capture_program);
    // The "a" comes first in the script but does not use up a capture: the two brackets answer the
    // first two requests and the third gets 0.
    EXPECT_EQ(recorded.captures, (std::vector<uint32_t>{0x10, 0x20, 0}));
    EXPECT_EQ(recorded.keys, std::vector<uint16_t>{0x1E61});
}

TEST(HeadlessEngine, KeyedLettersArriveBeforeTheRunEnds) {
    // Dot and dash: A. The run waits for the letter, not for the Auto-SPACE after it.
    run_with(script("\";\" \"'\""), keys_program);
    EXPECT_EQ(recorded.keys, std::vector<uint16_t>{0x1E41});
    run_with(script("\";\" \"'\" wait:1000"), keys_program);
    // The second key is the Auto-SPACE, scan code 0x39 with character 0x20; it arrives only
    // because the script goes on waiting.
    EXPECT_EQ(recorded.keys, (std::vector<uint16_t>{0x1E41, 0x3920}));
    // With Shift the key is typed as usual.
    run_with(script("\":\""), keys_program);
    EXPECT_EQ(recorded.keys, std::vector<uint16_t>{0x273A});
}

TEST(HeadlessEngine, ElementTokensSetTheLiveByte) {
    run_with(script("elem:6 \"x\" elem:115 \"y\""), keys_program);
    // Each key is paired with the element set just before it, so tokens take effect in script
    // order and not all at once.
    EXPECT_EQ(recorded.elements, (std::vector<uint8_t>{6, 115}));
    headless::Options options = script("elem:6 cap:3 \"x\"");
    options.engine = false;  // nothing to hand them to: they pass
    EXPECT_EQ(run_with(options, keys_program).status, 0);
    EXPECT_EQ(recorded.keys, std::vector<uint16_t>{0x2D78});
}

// The whole program: the engine is linked by default, and its settings come from presets
// or its settings file.
TEST(HeadlessEngine, SetupReadsTheEnginesSettings) {
    headless::Options options = script("", {"trace", "settings"});
    options.engine_settings = {{"wpm", "31"}, {"version", "0x0A01"}};
    const Outcome r = run_with(options);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, so this also proves that attaching
    // is the first call traced. The 31 set above shows up as 0x1F in the answer to ENG_GET_WPM.
    EXPECT_EQ(r.out.rfind("== trace\nENG_ATTACH 2000 0100 1000 -> 00000001\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("ENG_GET_WPM 0000 0000 0000 -> 0000001F\n"), std::string::npos);
    EXPECT_NE(r.out.find("ENG_VERSION 0000 0000 0000 -> 00000A01\n"), std::string::npos);
    EXPECT_NE(r.out.find("== settings\nkeys = 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nwpm = 31\n"), std::string::npos) << r.out;
}

TEST(HeadlessEngine, ALineOfTheSettingsFileItCannotTakeIsReportedAndTheRestUsed) {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("tpk-headless-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tpk.cfg").string();
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the run opens the file.
    std::ofstream(file) << "wpm = 31\ntone = loud\n";
    headless::Options options = script("", {"settings"});
    options.state_file = file;
    options.engine_settings = {{"save", "1"}};
    const Outcome r = run_with(options);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("tapikeyer-headless: " + file +
                         ":2: tone needs a number 0..65535 (decimal or 0x hex), not 'loud'; "
                         "the built-in 250 is used\n"),
              std::string::npos)
        << r.err;
    // The line it could take is used.
    EXPECT_NE(r.out.find("\nwpm = 31\ntone = 250\n"), std::string::npos) << r.out;

    // Opening the file again empties it, so the refused line is gone and the same options must now
    // give no message at all.
    std::ofstream(file) << "wpm = 31\n";
    const Outcome good = run_with(options);
    EXPECT_EQ(good.err, "");
    EXPECT_NE(good.out.find("\nwpm = 31\n"), std::string::npos) << good.out;
    std::filesystem::remove_all(dir);
}

// "Save only" over a file the engine could not read: saved, the old file kept and named.
TEST(HeadlessEngine, ASaveOverABrokenFileKeepsItAndSaysWhere) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tpk-headless-kept-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tpk.cfg").string();
    // A speed of 0 is refused, which makes the file count as unreadable. "S" then has to move it
    // aside before writing the new one, and "Q" ends the run.
    std::ofstream(file) << "wpm = 0\n";
    headless::Options options = script("\"S\" \"Q\"", {"state"});
    options.state_file = file;
    const Outcome r = run_with(options);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("tapikeyer-headless: the settings file that could not be read is kept "
                         "as " +
                         file + ".unreadable\n"),
              std::string::npos)
        << r.err;
    std::ifstream kept(file + ".unreadable");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "wpm = 0\n");
    // Runs on the file the first run saved. An empty error stream shows both that it can be read
    // and that nothing was set aside a second time.
    const Outcome again = run_with(options);
    EXPECT_EQ(again.err, "") << "the new file reads";
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Words per minute 20, "Save only", then 30 and "Quit, don't save": the engine holds the 20
// its file holds, not the 12 it had when setup attached.
TEST(HeadlessEngine, QuitWithoutSavingGoesBackToTheLastSave) {
    // PgUp selects Words-per-Minute and PgDn "Save only", so the script changes, saves, changes
    // again and quits. The settings dump comes from the engine, not from the form, so a 30 left
    // behind there would show.
    const Outcome r =
        run_with(script("PgUp \"20\" Enter PgDn Enter PgUp \"30\" Enter \"Q\"", {"settings"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nwpm = 20\n"), std::string::npos) << r.out;
}

}  // namespace
