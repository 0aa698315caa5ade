// The runner's own command line, as a separate process: --version, a short answer to a
// mistake, and files it must not wait on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/headless_run.h"

namespace {

TEST(HeadlessOptions, TellsItsVersion) {
    const support::HeadlessRun run = support::run_headless({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("tapikeyer-headless (TapiKEYER setup) ", 0), 0u) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
    EXPECT_EQ(run.err, "");
}

TEST(HeadlessOptions, AMistakeIsOneLineAndAPointerToTheHelp) {
    const struct {
        std::vector<std::string> arguments;
        std::string first_line;
    } cases[] = {
        {{"--bogus"}, "tapikeyer-headless: unknown option '--bogus'"},
        {{"--machine"}, "tapikeyer-headless: --machine needs a value"},
        {{"--engine", "real"}, "tapikeyer-headless: unknown engine 'real' (sim, none)"},
        // Outside text reaches the terminal only escaped.
        {{"--\033]0;owned\007"}, "tapikeyer-headless: unknown option '--\\x1B]0;owned\\x07'"},
        {{"--engine", "\033[2J"}, "tapikeyer-headless: unknown engine '\\x1B[2J' (sim, none)"},
    };
    for (const auto& c : cases) {
        const support::HeadlessRun run = support::run_headless(c.arguments);
        EXPECT_EQ(run.status, 2) << support::command_line(c.arguments);
        EXPECT_EQ(run.err, c.first_line + "\nTry 'tapikeyer-headless --help'.\n");
        EXPECT_EQ(run.out, "");
    }
}

// open() of a FIFO waits for its other end; the runner refuses it instead (and a timeout
// ends the run here should it not).
TEST(HeadlessOptions, RefusesAFifoAsProgramOrSoundFile) {
    const std::string fifo = ::testing::TempDir() + "headless-options-fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--program", fifo},
         "tapikeyer-headless: --program " + fifo + ": not a regular file but a FIFO\n"},
        {{"--sound-file", fifo},
         "tapikeyer-headless: --sound-file: cannot write " + fifo +
             ": not a regular file but a FIFO\n"},
        {{"--program", "/dev/null"},
         "tapikeyer-headless: --program /dev/null: not a regular "
         "file but a device\n"},
    };
    for (const auto& c : cases) {
        const support::HeadlessRun run =
            support::run_headless(c.arguments, "exec timeout 20 \"$0\" \"$@\"");
        EXPECT_EQ(run.status, 2) << support::command_line(c.arguments);
        EXPECT_EQ(run.err, c.error);
    }
    ::unlink(fifo.c_str());
}

// A path or a library's words in a message never steer the terminal: an escape sequence or a
// bidirectional override in a --program or --sound-file path is written as bytes, and so is
// what a library that is not the one asked for says.
TEST(HeadlessOptions, PathsAndLibrariesInMessagesAreWrittenSafely) {
    const std::string folder = ::testing::TempDir() + "headless-\x1b]0;owned\x07-\u202e";
    const std::string shown = ::testing::TempDir() + "headless-\\x1B]0;owned\\x07-\\xE2\\x80\\xAE";
    const struct {
        std::vector<std::string> arguments;
        std::string shell_setup;
        std::string error;
    } cases[] = {
        {{"--program", folder + "/x.COM"},
         "",
         "tapikeyer-headless: --program " + shown + "/x.COM: No such file or directory\n"},
        {{"--sound-file", folder + "/x.wav", "--keys", "\"Q\""},
         "",
         "tapikeyer-headless: --sound-file: cannot write " + shown + "/x.wav: "},
        {{"--sound-file", folder + "/x.wav", "--keys", "\"Q\""},
         "export TAPIKEYER_TEST_LIB_SNDFILE=libm.so.6",
         "tapikeyer-headless: --sound-file: needs libsndfile, which lacks sf_open ("},
    };
    for (const auto& c : cases) {
        const support::HeadlessRun run = support::run_headless(c.arguments, c.shell_setup);
        EXPECT_EQ(run.status, 2) << support::command_line(c.arguments);
        EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
    }
}

}  // namespace
