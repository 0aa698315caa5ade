/*
 * Drives the headless runner mostly inside the test process: a command line goes through
 * parse_options and then run, and the exit status and both output streams come back as strings.
 * The tests cut that output into its "== " sections and compare them with what the program should
 * have left on the screen or in its state. Timing is judged from the trace section, where the
 * number of status polls between two ENG_SYNC calls serves as a clock. Two tests start the
 * executable as a process instead, for a CPU limit and for the real exit status, and the last one
 * fills Options directly to reach fields it sets in code.
 */
#include "headless/runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Parses a command line as main does and runs it.
Outcome run_headless(std::vector<std::string> args) {
    // The name must go in before any pointer is taken: inserting at the front moves the strings,
    // and pointers gathered earlier would no longer match them.
    args.insert(args.begin(), "tapikeyer-headless");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // As for main, argv ends with a null pointer that the count leaves out, hence args.size()
    // below and not argv.size().
    argv.push_back(nullptr);
    headless::Options options;
    bool help = false;
    std::string error;
    if (!headless::parse_options(static_cast<int>(args.size()), argv.data(), options, help,
                                 error)) {
        // For a refused command line the 2 is set here, not by the runner; a script that
        // parse_options lets through has to get its status from run.
        return {2, "", error};
    }
    std::ostringstream out, err;
    const int status = headless::run(options, out, err);
    return {status, out.str(), err.str()};
}

// The lines under the header "== name", up to the next header. A name dumped twice gives the lines
// of both sections joined, and a name that was not dumped gives an empty list, so callers check
// the size before they index.
std::vector<std::string> section(const std::string& out, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) {
            inside = line == "== " + name;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    return lines;
}

TEST(Headless, TheWholeProgramWithoutAnEngineEndsCleanly) {
    for (const char* machine : {"vga", "cga", "mda", "ega", "cga-co", "cga-at"}) {
        const Outcome o = run_headless({"--machine", machine, "--engine", "none", "--keys", "\"R\"",
                                        "--dump", "state,cursor,screen,attrs"});
        ASSERT_EQ(o.status, 0) << machine << ": " << o.err;
        EXPECT_EQ(section(o.out, "state"), std::vector<std::string>{"ended 0"}) << machine;
        const std::vector<std::string> cursor = section(o.out, "cursor");
        ASSERT_EQ(cursor.size(), 1u) << machine;
        // Only the start is compared, so the last field may differ between machines; the next test
        // pins it to 0607 for the default one.
        EXPECT_EQ(cursor[0].rfind("cursor 0 23 ", 0), 0u) << machine << ": " << cursor[0];
        const std::vector<std::string> screen = section(o.out, "screen");
        ASSERT_EQ(screen.size(), 25u) << machine;
        EXPECT_EQ(screen[24], std::string(80, ' ')) << machine;
        EXPECT_NE(screen[1], std::string(80, ' ')) << machine << ": the form stays on the screen";
        const std::vector<std::string> attrs = section(o.out, "attrs");
        ASSERT_EQ(attrs.size(), 25u) << machine;
        // The first cell has no blank before it, so 79 more make the 80 columns.
        std::string blank_row = "07";
        for (int i = 1; i < 80; ++i) blank_row += " 07";
        EXPECT_EQ(attrs[24], blank_row) << machine;
    }
}

TEST(Headless, DumpsComeInTheOrderAskedAndDefaultToScreenAndCursor) {
    const Outcome asked = run_headless({"--keys", "\"R\"", "--dump", "cursor,state,cursor"});
    ASSERT_EQ(asked.status, 0) << asked.err;
    std::vector<std::string> headers;
    std::istringstream in(asked.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("== ", 0) == 0) headers.push_back(line);
    }
    // A name asked for twice is dumped twice, not merged.
    EXPECT_EQ(headers, (std::vector<std::string>{"== cursor", "== state", "== cursor"}));

    const Outcome plain = run_headless({"--keys", "\"R\""});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.rfind("== screen\n", 0), 0u);
    EXPECT_EQ(section(plain.out, "screen").size(), 25u);
    EXPECT_EQ(section(plain.out, "cursor"), std::vector<std::string>{"cursor 0 23 0607"});
}

TEST(Headless, WithTheKeysUsedUpTheRunStopsWhileWaiting) {
    const Outcome o = run_headless({"--dump", "state"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(section(o.out, "state"), std::vector<std::string>{"waiting"});
}

// The engine's status polls of the form between one key and the next, from the trace: the
// form polls at a steady rate while it waits, so the counts measure how long each key took.
std::vector<unsigned> polls_before_each_key(const std::string& out) {
    std::vector<unsigned> gaps;
    unsigned polls = 0;
    for (const std::string& line : section(out, "trace")) {
        // A trace line may end in " x" and a count, standing for that many equal calls in a row:
        // one ending in " x120" adds 120 polls, one without the suffix adds 1.
        const size_t times = line.rfind(" x");
        const unsigned count = times == std::string::npos
                                   ? 1u
                                   : static_cast<unsigned>(std::stoul(line.substr(times + 2)));
        if (line.rfind("ENG_GET_STATUS ", 0) == 0) polls += count;
        if (line.rfind("ENG_SYNC ", 0) == 0) {
            // With a count of 2 the first ENG_SYNC takes the polls gathered so far and the second
            // records 0, as nothing was polled between them.
            for (unsigned i = 0; i < count; ++i) {
                gaps.push_back(polls);
                polls = 0;
            }
        }
    }
    if (!gaps.empty()) gaps.pop_back();  // the ENG_SYNC at the end
    return gaps;
}

// A key typed after a release has been seen has no release of its own: it keys once, and the
// run ends. A CPU limit ends a run that would key forever.
TEST(Headless, AKeyTypedAfterAHeldOneKeysOnceAndTheRunEnds) {
    // The "a" keys nothing itself, so only the element after it shows. The last two cases differ
    // by the pause: after 1000 ms the second dot starts a new letter (EE), without it both dots
    // make one letter (I).
    const struct {
        const char* keys;
        const char* letters;
    } cases[] = {
        {"\"a\" hold:5 \";\"", "\"E\""},        {"\"a\" hold:5 \"'\"", "\"T\""},
        {"down \"a\" up \"a\" \";\"", "\"E\""}, {"down \";\" up \";\" wait:1000 \";\"", "\"EE\""},
        {"\";\" hold:5 \";\"", "\"I\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // Run as a process because the limit ends whatever exceeds it: in here, an endless run
        // would hang the whole test program.
        const support::HeadlessRun run =
            support::run_headless({"--keys", c.keys, "--dump", "keying"}, "ulimit -t 10");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\nletters " + std::string(c.letters) + "\n"), std::string::npos)
            << run.out;
    }
}

TEST(Headless, KeysAreTypedOnlyAfterTheProgramFoundTheBufferEmptyForAWhile) {
    const Outcome plain =
        run_headless({"--engine", "none", "--keys", "Down Down Down \"R\"", "--dump", "trace"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<unsigned> gaps = polls_before_each_key(plain.out);
    // Every key reached the form: none was typed ahead and thrown away by its flush.
    ASSERT_EQ(gaps.size(), 4u) << plain.out;
    // Without this floor, a trace holding no polls at all would give equal zeros and pass the
    // comparison below.
    ASSERT_GT(gaps[0], 100u);
    for (unsigned gap : gaps) EXPECT_EQ(gap, gaps[0]);

    const Outcome waited = run_headless(
        {"--engine", "none", "--keys", "wait:200 Down wait:50 Down \"R\"", "--dump", "trace"});
    ASSERT_EQ(waited.status, 0) << waited.err;
    const std::vector<unsigned> longer = polls_before_each_key(waited.out);
    ASSERT_EQ(longer.size(), 3u) << waited.out;
    // About 50 ms before each key, and wait:N lets N more milliseconds pass first.
    EXPECT_NEAR(longer[0], 5.0 * gaps[0], gaps[0] / 50.0) << "wait:200";
    // The wait adds to the usual 50 ms: 50 + 50 is twice the plain gap, and 200 + 50 above is five
    // times it. The tolerance, a fiftieth of the plain gap, is about 1 ms of polls.
    EXPECT_NEAR(longer[1], 2.0 * gaps[0], gaps[0] / 50.0) << "wait:50";
    EXPECT_EQ(longer[2], gaps[0]);
}

TEST(Headless, MalformedOptionsAndScriptsAreErrorsWithStatus2) {
    const std::vector<std::vector<std::string>> cases{
        {"--machine", "pcjr"}, {"--machine"},           {"--dump", "screen,bogus"},
        {"--dump", ""},        {"--dump", "screen,"},   {"--keys"},
        {"--keys", "\"abc"},   {"--keys", "Enter xyz"}, {"--keys", "wait:-5"},
        {"--frobnicate"},      {"@AKAA:AABA"},          {"--engine", "real"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string shown;
        for (const std::string& a : args) shown += " [" + a + "]";
        const Outcome o = run_headless(args);
        EXPECT_EQ(o.status, 2) << shown;
        EXPECT_FALSE(o.err.empty()) << shown;
        EXPECT_TRUE(o.out.empty()) << shown;
    }
}

TEST(Headless, TheExecutableReportsAMalformedScriptOnStderrWithStatus2) {
    // The single quotes keep the shell from reading the unclosed double quote itself, and 2>&1 is
    // needed because popen hands over standard output alone.
    const std::string command = std::string(TAPIKEYER_HEADLESS) + " --keys '\"abc' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose returns a wait status, not the exit code, so WIFEXITED has to hold before WEXITSTATUS
    // means anything.
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(output.find("not closed"), std::string::npos) << output;
    EXPECT_EQ(output.find("== "), std::string::npos) << output;
}

}  // namespace

// The fuzz targets type faster than a person and look at the PC model between keys.
TEST(Headless, AShorterTypingGapAndALookBeforeEachTokenAndAtTheEnd) {
    headless::Options options;
    options.engine = false;
    options.keys = "Down Down Down elem:3";
    options.dumps = {"trace"};
    std::ostringstream person_out, err;
    ASSERT_EQ(headless::run(options, person_out, err), 0) << err.str();

    unsigned looks = 0;
    options.typing_gap_ms = 5;
    // Set only for the second run, so the count is that run's alone; the keys and the dump stay
    // the same for both.
    options.before_token = [&](const pcmodel::Pc&) { ++looks; };
    std::ostringstream fast_out;
    ASSERT_EQ(headless::run(options, fast_out, err), 0) << err.str();
    EXPECT_EQ(looks, 5u) << "four tokens and the end of the script";

    const std::vector<unsigned> person = polls_before_each_key(person_out.str());
    const std::vector<unsigned> fast = polls_before_each_key(fast_out.str());
    ASSERT_EQ(person.size(), 2u) << person_out.str();
    ASSERT_EQ(fast.size(), 2u) << fast_out.str();
    // 5 ms against the usual 50 is a tenth of the polls. If the person's gap were 1000 polls, 80
    // to 120 would pass. The second gap is compared because the first also takes in the program's
    // start.
    EXPECT_NEAR(fast[1], person[1] / 10.0, person[1] / 50.0);
}
