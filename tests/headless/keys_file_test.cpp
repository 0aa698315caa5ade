// --keys-file as a separate process: what cannot be read ends the run with the system's
// reason, and a script of any length is read at the same memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/headless_run.h"

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow, so a limit on the
// address space cannot hold a sanitized runner: there the runs go without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_limits = false;
#else
constexpr bool address_space_limits = true;
#endif

std::string limited(const char* kilobytes) {
    return address_space_limits ? std::string("ulimit -v ") + kilobytes + "; " : "";
}

TEST(KeysFileProcess, RefusesWhatCannotBeReadWithTheSystemsReason) {
    const std::string folder = ::testing::TempDir();
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {folder, "tapikeyer-headless: --keys-file: cannot read '" + folder + "': Is a directory\n"},
        {"/nonexistent/keys",
         "tapikeyer-headless: --keys-file: cannot read '/nonexistent/keys': No such file or "
         "directory\n"},
    };
    for (const auto& c : cases) {
        const support::HeadlessRun run = support::run_headless({"--keys-file", c.file});
        EXPECT_EQ(run.status, 2) << c.file;
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
    }
}

TEST(KeysFileProcess, ADeviceOfNulsIsRefusedAtOnce) {
    const support::HeadlessRun run = support::run_headless(
        {"--keys-file", "/dev/zero"}, address_space_limits ? "ulimit -v 200000" : "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("tapikeyer-headless: --keys-file: unknown key '\\x00\\x00", 0), 0u)
        << run.err;
    EXPECT_EQ(run.out, "");
}

// About 120 MB of script through a pipe, under a 100 MB address space.
TEST(KeysFileProcess, APipedScriptOfAnyLengthRunsInBoundedMemory) {
    const support::HeadlessRun run = support::run_headless(
        {"--keys-file", "-", "--engine", "none", "--dump", "state"},
        limited("100000") +
            "{ yes wait:0 | head -n 17000000; echo '\"R\"'; } | \"$0\" \"$@\"; exit $?");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "== state\nended 0\n");
}

// Checked as it is read: what comes before a fault is acted on, the run ends there.
TEST(KeysFileProcess, AFaultInAPipedScriptEndsTheRunWithoutDumps) {
    const support::HeadlessRun run =
        support::run_headless({"--keys-file", "-", "--dump", "state"},
                              "printf 'Down Down\\n\\033[2J\\n\"R\"\\n' | \"$0\" \"$@\"; exit $?");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "tapikeyer-headless: --keys-file: unknown key '\\x1B[2J'\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
