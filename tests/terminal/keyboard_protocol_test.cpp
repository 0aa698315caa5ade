// The keyboard protocol's probe through a fake terminal on a pseudo-terminal: one that answers
// as kitty does, one that answers the device attributes only (xterm, tmux, the Linux console),
// and one that never answers. The program must draw at once in all three, the bytes typed
// around the answers must arrive as keys, and the flags pushed for kitty must be popped on
// every way out.
#include "terminal/keyboard_protocol.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend_run.h"
#include "pcmodel/pc.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "pty_session.h"
#include "support/pc_support.h"
#include "support/wav_measure.h"
#include "terminal/frontend.h"
#include "terminal/signals.h"
#include "terminal/type_ahead.h"

namespace {

using support::PtySession;
using terminal::KeyboardProtocol;

constexpr int cols = 80;
constexpr int key_row = 2;
constexpr std::string_view leave_alternate_screen = "\x1b[?1049l";
constexpr int hold_bound_ms = static_cast<int>(terminal::TypeAhead::max_hold_ns / 1'000'000);

// Not null, which a sanitizer would catch before the fault.
volatile uintptr_t nowhere = 16;

// Shows "ready", then each key word it reads on row 2: q ends with 3, z faults, x aborts.
void key_program() {
    const auto show = [](int row, int col, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            machine::poke_word(video_memory::color_segment,
                               static_cast<uint16_t>((row * cols + col + static_cast<int>(i)) * 2),
                               static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[i])));
        }
    };
    show(0, 0, "ready");
    int col = 0;
    for (;;) {
        machine::Registers k{0x0000, 0, 0, 0, 0};
        machine::bios_interrupt(0x16, k);
        show(key_row, col, support::hex4(k.ax));
        col = (col + 5) % 75;
        switch (k.ax & 0xFF) {
            case 'q':
                machine::exit_process(3);
            case 'z':
                *reinterpret_cast<volatile int*>(nowhere) = 1;
                break;
            case 'x':
                std::abort();
            default:
                break;
        }
    }
}

int run_key_program() {
    return run_in_frontend([] { key_program(); });
}

struct FakeTerminal {
    const char* name;
    std::vector<std::string> answers;  // in the order the terminal sends them
    bool pushes;
};

const FakeTerminal fake_terminals[] = {
    {"kitty", {"\x1b[?0u", "\x1b[?62;c"}, true},
    {"DA1 only", {"\x1b[?1;2c"}, false},
    {"never answers", {}, false},
};

size_t count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The answers with a key typed before, between and after them, in two reads cut inside the
// first answer.
void answer_with_keys_around(PtySession& s, const FakeTerminal& t) {
    std::string bytes = "a";
    char key = 'b';
    for (const std::string& answer : t.answers) bytes += answer + key++;
    if (t.answers.empty()) bytes += "b";
    const size_t cut = std::min<size_t>(4, bytes.size() - 1);
    s.send(bytes.substr(0, cut));
    s.pump(20);
    s.send(bytes.substr(cut));
}

// The flags pushed once where the terminal has them, and popped once, on the screen they were
// pushed on.
void expect_pushed_and_popped(const PtySession& s, const FakeTerminal& t, const char* way) {
    const std::string& out = s.output();
    EXPECT_EQ(count(out, KeyboardProtocol::push), t.pushes ? 1U : 0U) << t.name << ", " << way;
    EXPECT_EQ(count(out, KeyboardProtocol::pop), t.pushes ? 1U : 0U) << t.name << ", " << way;
    if (!t.pushes) return;
    const size_t push = out.find(KeyboardProtocol::push);
    const size_t pop = out.find(KeyboardProtocol::pop);
    EXPECT_LT(push, pop) << t.name << ", " << way;
    const size_t left = out.find(leave_alternate_screen, push);
    if (left != std::string::npos) {
        EXPECT_LT(pop, left) << t.name << ", " << way;
    }
}

struct WayOut {
    const char* name;
    const char* key;  // or a signal
    int sig;
    int status;  // -1: any ending but a clean one
};

const WayOut ways_out[] = {
    {"normal end", "q", 0, 3},
    {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
    {"SIGINT", nullptr, SIGINT, 128 + SIGINT},
    {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
    {"SIGQUIT", nullptr, SIGQUIT, -1},
    {"SIGSEGV sent", nullptr, SIGSEGV, -1},
    {"a fault", "z", 0, -1},  // a sanitizer's report ends the process its own way
    {"an abort", "x", 0, -1},
};

TEST(KeyboardProtocol, ProbeAnswersKeysAroundThemAndEveryWayOut) {
    for (const FakeTerminal& t : fake_terminals) {
        for (const WayOut& w : ways_out) {
            PtySession s(cols, 25);
            s.answer_queries(false);
            s.spawn("xterm-256color", [] { return run_key_program(); });
            // Drawn before any answer: the program does not wait for one.
            ASSERT_TRUE(s.wait_until([&] { return s.row_contains(0, "ready"); })) << t.name;
            EXPECT_NE(s.output().find(KeyboardProtocol::probe), std::string::npos) << t.name;

            answer_with_keys_around(s, t);
            const std::string typed = t.answers.size() == 2 ? "1E61 3062 2E63" : "1E61 3062";
            ASSERT_TRUE(s.wait_until([&] { return s.row_contains(key_row, typed); }))
                << t.name << ": " << s.row_text(key_row);
            // The protocol's press and release of d: one key.
            s.send("\x1b[100u\x1b[100;1:3u");
            ASSERT_TRUE(s.wait_until([&] { return s.row_contains(key_row, typed + " 2064"); }))
                << t.name << ": " << s.row_text(key_row);
            s.settle(50);
            EXPECT_EQ(s.row_text(key_row).find_last_not_of(' ') + 1, typed.size() + 5) << t.name;

            if (w.key != nullptr) s.send(w.key);
            if (w.sig != 0) s.signal(w.sig);
            const int status = s.wait_exit();
            if (w.status >= 0) {
                EXPECT_EQ(status, w.status) << t.name << ", " << w.name;
            } else {
                EXPECT_GT(status, 0) << t.name << ", " << w.name;
            }
            expect_pushed_and_popped(s, t, w.name);
        }
    }
}

// The command's form is up before any answer, with each kind of terminal, and leaves the
// terminal as it found it.
class ProtocolOnTapikeyer : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tapikeyer-probe-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ProtocolOnTapikeyer, TheFormIsDrawnAtOnceWhateverTheTerminalAnswers) {
    for (const FakeTerminal& t : fake_terminals) {
        PtySession s(cols, 25);
        s.answer_queries(false);
        s.exec("xterm-256color",
               {TAPIKEYER_COMMAND, "--state", (dir_ / "engine.cfg").string(), "--no-sound"});
        ASSERT_TRUE(s.wait_until([&] {
            const int title = s.find_row("TapiKEYER");
            return title >= 0 && s.row_contains(title, "Version");
        })) << t.name;
        EXPECT_NE(s.output().find(KeyboardProtocol::probe), std::string::npos) << t.name;
        for (const std::string& answer : t.answers) s.send(answer);
        s.settle(300);
        EXPECT_EQ(count(s.output(), KeyboardProtocol::push), t.pushes ? 1U : 0U) << t.name;
        s.send(t.pushes ? "\x1b[113u\x1b[113;1:3u" : "q");
        EXPECT_EQ(s.wait_exit(), 0) << t.name;
        expect_pushed_and_popped(s, t, "quit");
        EXPECT_FALSE(s.alternate_screen()) << t.name;
    }
}

// After the push the flags are read back: a press is held until its release only where they
// report event types, and a held key whose release never comes is let go. What sounds shows
// it: one dot for a press alone; dots for as long as the key is held, and no longer than the
// bound, for a press held.
TEST_F(ProtocolOnTapikeyer, AKeyIsHeldOnlyWhereTheFlagsReadBackReportReleases) {
    const struct {
        const char* name;
        const char* read_back;  // the answer to the second query
        const char* press;
        size_t bursts_min, bursts_max;
    } cases[] = {
        {"the push taken, flags 0 read back", "\x1b[?0u", ";", 1, 1},
        {"the read-back never answered", "", ";", 1, 1},
        {"releases reported, the release lost", "\x1b[?11u", "\x1b[59u", 10, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav_path = (dir_ / "keyed.wav").string();
        std::filesystem::remove(wav_path);
        PtySession s(cols, 25);
        s.answer_queries(false);
        s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", (dir_ / "engine.cfg").string(),
                                  "--no-sound", "--sound-file", wav_path});
        ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; }));
        s.send("\x1b[?0u\x1b[?62;c");
        ASSERT_TRUE(s.wait_until(
            [&] { return s.output().find(KeyboardProtocol::push) != std::string::npos; }));
        s.settle(200);
        s.send(c.read_back);
        s.settle(1000);
        s.send(c.press);
        s.settle(hold_bound_ms + 1500);
        s.send(std::string_view(c.read_back).find("11") != std::string_view::npos
                   ? "\x1b[113u\x1b[113;1:3u"
                   : "q");
        EXPECT_EQ(s.wait_exit(), 0);
        s.runtime().stop_all();  // the engine finishes its sound file as it ends
        support::Wav wav;
        ASSERT_TRUE(support::read_wav(wav_path, wav));
        const std::vector<support::Burst> heard = support::bursts(wav);
        ASSERT_GE(heard.size(), c.bursts_min);
        EXPECT_LE(heard.size(), c.bursts_max);
        EXPECT_LT(heard.back().off_ms - heard.front().on_ms, hold_bound_ms + 500.0)
            << "let go within the bound";
    }
}

// A shell's part for a job: the command in a process group of its own, in the foreground, so
// that a stop stops it (the kernel ignores one for a group without a parent outside it, as a
// program started straight on a pseudo-terminal is); waits through its stops.
int run_as_job(const std::vector<std::string>& argv) {
    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        std::signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(STDIN_FILENO, getpid());
        std::signal(SIGTTOU, SIG_DFL);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::_Exit(127);
    }
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The job run_as_job started, and whether it is stopped, from /proc.
pid_t job_of(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                           "/children");
    pid_t job = -1;
    children >> job;
    return job;
}
bool stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'T';
}

// Stopped from outside (SIGTSTP), the program gives the terminal back first: the flags popped
// on the alternate screen, the title, the main screen, echo and line mode; going on, it takes
// it again, pushes the flags and draws the form whole.
TEST_F(ProtocolOnTapikeyer, AStopGivesTheTerminalBackAndTheGoOnTakesItAgain) {
    PtySession s(cols, 25);
    s.answer_queries(false);
    const std::vector<std::string> argv = {TAPIKEYER_COMMAND, "--state",
                                           (dir_ / "engine.cfg").string(), "--no-sound"};
    s.spawn("xterm-256color", [argv] { return run_as_job(argv); });
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; }));
    const pid_t job = job_of(s.pid());
    ASSERT_GT(job, 0);
    s.send("\x1b[?0u\x1b[?62;c");
    ASSERT_TRUE(s.wait_until([&] { return count(s.output(), KeyboardProtocol::push) == 1; }));
    s.send("\x1b[?11u");
    s.settle(300);
    const size_t before_stop = s.output().size();
    kill(job, SIGTSTP);
    ASSERT_TRUE(s.wait_until([&] { return stopped(job); }));
    s.settle(100);
    const std::string stopping = s.output().substr(before_stop);
    EXPECT_EQ(count(stopping, KeyboardProtocol::pop), 1U);
    EXPECT_LT(stopping.find(KeyboardProtocol::pop), stopping.find(leave_alternate_screen));
    EXPECT_FALSE(s.alternate_screen());
    const termios while_stopped = s.modes();
    EXPECT_TRUE((while_stopped.c_lflag & ICANON) && (while_stopped.c_lflag & ECHO));
    if (s.output().find("\x1b[22;0t") != std::string::npos) {
        EXPECT_NE(stopping.find("\x1b[23;0t"), std::string::npos) << "the title before";
    }

    kill(job, SIGCONT);
    ASSERT_TRUE(s.wait_until([&] { return count(s.output(), KeyboardProtocol::push) == 2; }));
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0 && s.alternate_screen(); }));
    EXPECT_FALSE(s.modes().c_lflag & ECHO);
    s.send("\x1b[113u\x1b[113;1:3u");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(count(s.output(), KeyboardProtocol::pop), 2U);
    EXPECT_FALSE(s.alternate_screen());
}

}  // namespace
