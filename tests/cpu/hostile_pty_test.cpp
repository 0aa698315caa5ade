// The hostile corpus (hostile.s) in tapikeyer on a pseudo-terminal, on the wall clock: each
// run ends, with a message where the ending is not the user's own, and the terminal is given
// back (normal screen, cursor shown, cooked modes) whatever ended it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "pty_session.h"

namespace {

using support::PtySession;

struct Case {
    const char* name;
    const char* program;
    int signal;  // sent once the terminal is taken; 0: none
    int status;
    const char* message;  // on the terminal after the run; "" for none
    int within_ms;
};

std::string screen_text(const PtySession& s) {
    std::string text;
    for (int row = 0; row < 25; ++row) text += s.row_text(row);
    return text;
}

class HostileOnPty : public testing::TestWithParam<Case> {};

TEST_P(HostileOnPty, EndsWithAMessageAndGivesTheTerminalBack) {
    const Case& c = GetParam();
    PtySession s(80, 25);
    const std::string program = std::string(CPU_HOSTILE_DIR) + "/" + c.program;
    s.spawn("xterm-256color", [program] {
        // A signal that dumps core leaves no core file behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // Unlinked: many runs at once share no settings file.
        std::vector<std::string> argv = {TAPIKEYER_COMMAND, "--no-engine", "--no-sound",
                                         "--program", program};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        return 127;
    });
    if (c.signal != 0) {
        // Once the terminal is taken and the program runs.
        ASSERT_TRUE(s.wait_until([&] { return s.alternate_screen(); })) << screen_text(s);
        s.settle(200);
        s.signal(c.signal);
    }
    EXPECT_EQ(s.wait_exit(c.within_ms), c.status);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(s.cursor_visible());
    const termios modes = s.modes();
    EXPECT_TRUE((modes.c_lflag & ICANON) && (modes.c_lflag & ECHO) && (modes.c_lflag & ISIG));
    EXPECT_NE(screen_text(s).find(c.message), std::string::npos) << screen_text(s);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, HostileOnPty,
    testing::Values(
        // A program spinning in the CPU still ends at once on the signals that end tapikeyer.
        Case{"SpinEndsOnSigterm", "SPIN.COM", SIGTERM, 128 + SIGTERM, "", 2000},
        Case{"SpinEndsOnSigint", "SPIN.COM", SIGINT, 128 + SIGINT, "", 2000},
        Case{"SpinEndsOnSighup", "SPIN.COM", SIGHUP, 128 + SIGHUP, "", 2000},
        Case{"GateLoopEndsOnSigterm", "GATE.COM", SIGTERM, 128 + SIGTERM, "", 2000},
        // What the library may die of: the terminal first, then what happened.
        Case{"DeathBySigsegv", "SPIN.COM", SIGSEGV, 128 + SIGSEGV, "died of SIGSEGV", 2000},
        Case{"DeathBySigabrt", "SPIN.COM", SIGABRT, 128 + SIGABRT, "died of SIGABRT", 2000},
        Case{"TheLibrarysOwnAbortIsAFault", "FARREG.COM", 0, 1, "cannot translate", 5000},
        Case{"SpinIsStoppedAsHanging", "SPIN.COM", 0, 1, "no seam operation for 10 s", 15000},
        Case{"RewritingItsCodeIsStopped", "REWRITE.COM", 0, 1, "writes into its own code", 10000},
        Case{"AWrappingStackIsStopped", "RECURSE.COM", 0, 1, "tapikeyer: ", 10000},
        Case{"AnUnknownOpcodeIsAFault", "INVALID.COM", 0, 1, "Invalid instruction", 5000}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
