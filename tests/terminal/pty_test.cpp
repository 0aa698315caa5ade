// The front end on a pseudo-terminal of 80x25, its output read back through libvterm. The
// child runs either a small program of the test's own on the PC model (to show every code,
// attribute and cursor shape) or the tapikeyer command itself.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pcmodel/cp437.h"
#include "pcmodel/pc.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "pty_session.h"
#include "support/pc_support.h"
#include "terminal/frontend.h"
#include "terminal/keyboard_protocol.h"
#include "terminal/signals.h"

namespace {

using support::PtySession;

constexpr int pattern_rows = 24;  // row 24 shows the keys the program received
constexpr int key_row = 24;
constexpr int cols = 80;

// Cell i of the pattern: every code and every attribute within any 256 cells in a row, in
// different pairings.
uint8_t pattern_char(int i) {
    return static_cast<uint8_t>(i);
}
uint8_t pattern_attr(int i) {
    return static_cast<uint8_t>(i * 73 + 11);
}

void bios_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    machine::Registers r{ax, bx, cx, dx, 0};
    machine::bios_interrupt(0x10, r);
}

// Draws the pattern, places the cursor, then shows each key word it reads on row 24 and
// acts on a few: b block cursor, h hidden, u underline, c changes one cell, q ends with 3.
void pattern_program() {
    machine::Registers r{0x0F00, 0, 0, 0, 0};
    machine::bios_interrupt(0x10, r);
    const uint16_t seg =
        (r.ax & 0xFF) == 7 ? video_memory::mono_segment : video_memory::color_segment;
    for (int i = 0; i < pattern_rows * cols; ++i) {
        machine::poke_word(seg, static_cast<uint16_t>(i * 2),
                           static_cast<uint16_t>(pattern_attr(i) << 8 | pattern_char(i)));
    }
    bios_video(0x0200, 0, 0, 12 << 8 | 37);
    bios_video(0x0100, 0, 0x0607, 0);
    int col = 0;
    for (;;) {
        machine::Registers k{0x0000, 0, 0, 0, 0};
        machine::bios_interrupt(0x16, k);
        const std::string hex = support::hex4(k.ax);
        for (size_t j = 0; j < hex.size(); ++j) {
            machine::poke_word(
                seg, static_cast<uint16_t>((key_row * cols + col + static_cast<int>(j)) * 2),
                static_cast<uint16_t>(0x0700 | hex[j]));
        }
        col = (col + 5) % 75;
        switch (k.ax & 0xFF) {
            case 'b':
                bios_video(0x0100, 0, 0x0007, 0);
                break;
            case 'h':
                bios_video(0x0100, 0, 0x2000, 0);
                break;
            case 'u':
                bios_video(0x0100, 0, 0x0607, 0);
                break;
            case 'c':
                machine::poke_word(seg, 2 * (10 * cols + 10), 0x4F21);
                break;
            case 'q':
                machine::exit_process(3);
            default:
                break;
        }
    }
}

int run_in_terminal(pcmodel::Profile profile, void (*program)()) {
    terminal::install_signal_handlers();
    pcmodel::Pc pc(profile, pcmodel::TimeMode::real_time);
    terminal::Frontend frontend;
    std::string error;
    if (!frontend.open(terminal::TerminalSetup{}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 99;
    }
    pc.set_host(&frontend);
    const pcmodel::RunResult result = pc.run([&] { program(); });
    frontend.finish(pc);
    return result.status;
}

bool pattern_shown(const PtySession& s) {
    const int last = pattern_rows * cols - 1;
    return s.glyph(pattern_rows - 1, cols - 1) == pcmodel::cp437_to_unicode(pattern_char(last)) &&
           s.cursor().row == 12 && s.cursor().col == 37;
}

// The PC colour (0..15, or 0..7 for a background) the person sees in an emulator colour.
int seen_pc_colour(const PtySession& s, VTermColor c, bool bold, bool background,
                   terminal::ColorDepth depth) {
    constexpr std::array<int, 8> pc_for_ansi{0, 4, 2, 6, 1, 5, 3, 7};
    if (depth != terminal::ColorDepth::palette256) {
        if (!VTERM_COLOR_IS_INDEXED(&c)) return -1;
        const int index = c.indexed.idx;
        if (index > 15) return -1;
        return pc_for_ansi[static_cast<size_t>(index & 7)] +
               ((index & 8) || (bold && !background) ? 8 : 0);
    }
    const VTermColor rgb = s.rgb(c);
    int best = -1;
    int best_distance = 1 << 30;
    for (int pc = 0; pc < (background ? 8 : 16); ++pc) {
        const int lift = (pc & 8) ? 0x55 : 0;
        const int r = ((pc & 4) ? 0xAA : 0) + lift;
        const int g = (pc == 6 ? 0x55 : (pc & 2) ? 0xAA : 0) + lift;
        const int b = ((pc & 1) ? 0xAA : 0) + lift;
        const int d = (r - rgb.rgb.red) * (r - rgb.rgb.red) +
                      (g - rgb.rgb.green) * (g - rgb.rgb.green) +
                      (b - rgb.rgb.blue) * (b - rgb.rgb.blue);
        if (d < best_distance) {
            best_distance = d;
            best = pc;
        }
    }
    return best;
}

struct DepthCase {
    const char* term;
    terminal::ColorDepth depth;
};

void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.term;
}

class PatternOnTerminal : public testing::TestWithParam<DepthCase> {};

// Every code and every attribute as the emulator shows them, decoded back into what the
// PC had in video memory.
TEST_P(PatternOnTerminal, CharactersColoursAndBlinkComeBackExactly) {
    const DepthCase param = GetParam();
    PtySession s(cols, 25);
    s.spawn(param.term, [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); })) << s.row_text(0);
    s.settle();
    EXPECT_TRUE(s.alternate_screen());
    int mismatches = 0;
    for (int i = 0; i < pattern_rows * cols && mismatches < 10; ++i) {
        const int row = i / cols;
        const int col = i % cols;
        const uint8_t attr = pattern_attr(i);
        const VTermScreenCell c = s.cell(row, col);
        const int fg = seen_pc_colour(s, c.fg, c.attrs.bold, false, param.depth);
        const int bg = seen_pc_colour(s, c.bg, false, true, param.depth);
        const bool ok = s.glyph(row, col) == pcmodel::cp437_to_unicode(pattern_char(i)) &&
                        fg == (attr & 0x0F) && bg == ((attr >> 4) & 7) &&
                        bool(c.attrs.blink) == bool(attr & 0x80) && !c.attrs.underline &&
                        !c.attrs.reverse &&
                        (param.depth == terminal::ColorDepth::eight || !c.attrs.bold);
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << param.term << " cell " << col << "," << row << " code "
                          << support::hex4(pattern_char(i)) << " attr " << support::hex4(attr)
                          << ": glyph U+" << support::hex4(static_cast<uint32_t>(s.glyph(row, col)))
                          << " fg " << fg << " bg " << bg << " blink " << c.attrs.blink << " bold "
                          << c.attrs.bold;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PatternOnTerminal,
                         testing::Values(DepthCase{"xterm-256color",
                                                   terminal::ColorDepth::palette256},
                                         DepthCase{"rxvt-unicode", terminal::ColorDepth::sixteen},
                                         DepthCase{"xterm", terminal::ColorDepth::eight}),
                         [](const testing::TestParamInfo<DepthCase>& param_info) {
                             std::string name = param_info.param.term;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(Terminal, MonochromeModeShowsIntensityUnderlineAndReverse) {
    PtySession s(cols, 25);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::mda, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return s.cursor().row == 12 && s.cursor().col == 37; }));
    s.settle();
    for (int i = 0; i < pattern_rows * cols; ++i) {
        const int row = i / cols;
        const int col = i % cols;
        const uint8_t attr = pattern_attr(i);
        const VTermScreenCell c = s.cell(row, col);
        const bool reverse = (attr & 0x77) == 0x70;
        const bool invisible = (attr & 0x77) == 0x00;
        const bool underline = !reverse && !invisible && (attr & 7) == 1;
        const char32_t glyph = invisible ? U' ' : pcmodel::cp437_to_unicode(pattern_char(i));
        ASSERT_EQ(s.glyph(row, col), glyph) << col << "," << row;
        ASSERT_EQ(bool(c.attrs.bold), bool(attr & 0x08)) << col << "," << row;
        ASSERT_EQ(bool(c.attrs.blink), bool(attr & 0x80)) << col << "," << row;
        ASSERT_EQ(bool(c.attrs.underline), underline) << col << "," << row;
        ASSERT_EQ(bool(c.attrs.reverse), reverse) << col << "," << row;
        ASSERT_EQ(seen_pc_colour(s, c.fg, false, false, terminal::ColorDepth::palette256), 7);
        ASSERT_EQ(seen_pc_colour(s, c.bg, false, true, terminal::ColorDepth::palette256), 0);
    }
}

TEST(Terminal, CursorFollowsTheBiosPositionAndShape) {
    PtySession s(cols, 25);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); }));
    s.settle();
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.cursor_blinks());
    EXPECT_EQ(s.cursor_shape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

    struct Step {
        const char* key;
        bool visible;
        int shape;
    };
    const Step steps[] = {{"b", true, VTERM_PROP_CURSORSHAPE_BLOCK},
                          {"h", false, VTERM_PROP_CURSORSHAPE_BLOCK},
                          {"u", true, VTERM_PROP_CURSORSHAPE_UNDERLINE}};
    for (const Step& step : steps) {
        s.send(step.key);
        ASSERT_TRUE(s.wait_until([&] {
            return s.cursor_visible() == step.visible &&
                   (!step.visible || s.cursor_shape() == step.shape);
        })) << step.key;
        s.settle();
        if (step.visible) {
            EXPECT_EQ(s.cursor().row, 12) << step.key;
            EXPECT_EQ(s.cursor().col, 37) << step.key;
            EXPECT_TRUE(s.cursor_blinks()) << step.key;
        }
    }
}

TEST(Terminal, KeysArriveAsBiosKeyWords) {
    PtySession s(cols, 25);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); }));
    // One key at a time, as typed; the lone Esc must arrive by itself.
    const char* keys[] = {"a",    "\x1b[A", "\x1bOP",   "\x1bx", "\x01",
                          "\x1c", "\x1b",   "\x1b[24~", "\r"};
    std::string want;
    for (const char* key : keys) {
        const size_t before = s.row_text(key_row).find_last_not_of(' ');
        s.send(key);
        ASSERT_TRUE(s.wait_until([&] {
            return s.row_text(key_row).find_last_not_of(' ') != before;
        })) << support::hex4(static_cast<uint8_t>(key[0]));
    }
    s.settle();
    EXPECT_EQ(s.row_text(key_row).substr(0, 45), "1E61 4800 3B00 2D00 1E01 0000 011B 8600 1C0D ");
}

TEST(Terminal, OnlyChangedCellsAreSent) {
    PtySession s(cols, 25);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); }));
    s.settle();
    const size_t full = s.bytes();
    s.send("c");
    ASSERT_TRUE(s.wait_until([&] { return s.glyph(10, 10) == U'!'; }));
    s.settle();
    const size_t change = s.bytes() - full;
    // The changed cell with its colours, the key shown on row 24 and the cursor's way back.
    EXPECT_LT(change, 100u) << "a full screen took " << full;
    EXPECT_GT(full, 20 * change);
}

// Keys typed at the size message were typed blind: none reaches the program, not even its
// own key to end (q).
TEST(Terminal, KeysTypedAtTheSizeMessageGoNowhere) {
    PtySession s(60, 20);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return s.row_contains(1, "60x20"); })) << s.row_text(0);
    s.send("aq\r");
    s.settle(300);
    s.resize(80, 25);
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); })) << s.row_text(0);
    s.settle();
    EXPECT_EQ(s.row_text(key_row), std::string(cols, ' '));
    s.send("x");
    ASSERT_TRUE(s.wait_until([&] { return s.row_contains(key_row, "2D78"); }))
        << s.row_text(key_row);
    EXPECT_EQ(s.row_text(key_row).find("2D78"), 0u) << "the first key to arrive";
}

TEST(Terminal, SmallTerminalShowsTheSizeNeededUntilItGrows) {
    PtySession s(60, 20);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return s.row_contains(1, "60x20"); })) << s.row_text(0);
    EXPECT_TRUE(s.row_contains(0, "80x25")) << s.row_text(0);

    s.resize(80, 25);
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); })) << s.row_text(0);
    s.resize(79, 30);
    ASSERT_TRUE(s.wait_until([&] { return s.row_contains(1, "79x30"); })) << s.row_text(0);
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_until([&] {
        return s.glyph(0, 1) == pcmodel::cp437_to_unicode(1) && s.glyph(0, 80) == U' ';
    })) << s.row_text(0);
}

bool sane_modes(const termios& t) {
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

TEST(Terminal, LeavingRestoresTheTerminalAndLeavesTheLastScreen) {
    PtySession s(cols, 25);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); }));
    EXPECT_FALSE(sane_modes(s.modes()));
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 3);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(sane_modes(s.modes()));
    // The rows down to the last one written (row 24 holds the key shown), colours kept, the
    // cursor on the line below.
    for (int i = 0; i < pattern_rows * cols; ++i) {
        const int row = i / cols - 1;  // one line scrolled away to make room for the prompt
        if (row < 0) continue;
        ASSERT_EQ(s.glyph(row, i % cols), pcmodel::cp437_to_unicode(pattern_char(i))) << i;
        const VTermScreenCell c = s.cell(row, i % cols);
        ASSERT_EQ(seen_pc_colour(s, c.fg, false, false, terminal::ColorDepth::palette256),
                  pattern_attr(i) & 0x0F);
        ASSERT_EQ(bool(c.attrs.blink), bool(pattern_attr(i) & 0x80));
    }
    EXPECT_TRUE(s.row_contains(23, "1071")) << s.row_text(23);
    EXPECT_EQ(s.cursor().row, 24);
    EXPECT_EQ(s.cursor().col, 0);
}

// At the size message the one key that acts is the way out it names.
TEST(Terminal, TheSizeMessageSaysHowToLeaveAndCtrlCLeaves) {
    PtySession s(79, 25);
    s.spawn("xterm-256color",
            [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
    ASSERT_TRUE(s.wait_until([&] { return s.row_contains(2, "Ctrl-C ends TapiKEYER."); }))
        << s.row_text(0);
    EXPECT_TRUE(s.row_contains(1, "79x25")) << s.row_text(1);
    s.send("\x03");
    EXPECT_EQ(s.wait_exit(), 128 + SIGINT);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(sane_modes(s.modes()));
}

// A terminal that has stopped reading (a hung emulator, a paused ssh) holds a write; a
// request to end still ends the program, and it gives the terminal back.
TEST(Terminal, ARequestToEndIsAnsweredWhileTheTerminalReadsNothing) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtySession s(cols, 25);
        s.spawn("xterm-256color",
                [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
        ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); }));
        // Each size is a whole screen to send; unread they fill what the terminal holds.
        for (int i = 0; i < 60; ++i) {
            s.resize(i % 2 == 0 ? 81 : 80, 25);
            poll(nullptr, 0, 15);
        }
        s.signal(sig);
        EXPECT_EQ(s.wait_exit_unread(5000), 128 + sig);
        s.settle(100);
        EXPECT_TRUE(sane_modes(s.modes()));
    }
}

TEST(Terminal, EndingSignalsRestoreTheTerminal) {
    // The others that would end the program unanswered end it the same way; SIGTRAP and
    // SIGSYS when sent, as a breakpoint or a filtered system call of its own would not be.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGPWR, SIGSTKFLT, SIGTRAP, SIGSYS}) {
        PtySession s(cols, 25);
        s.spawn("xterm-256color",
                [] { return run_in_terminal(pcmodel::Profile::vga, pattern_program); });
        ASSERT_TRUE(s.wait_until([&] { return pattern_shown(s); })) << sig;
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(), 128 + sig) << sig;
        EXPECT_FALSE(s.alternate_screen()) << sig;
        EXPECT_TRUE(s.cursor_visible()) << sig;
        EXPECT_TRUE(sane_modes(s.modes())) << sig;
    }
}

// The command itself: the form, a selection moved, "Quit, don't save" and what stays.
class TapikeyerOnPty : public testing::Test {
  protected:
    void SetUp() override {
        // One level only: a parameterised test's name holds '/', which would leave a parent.
        std::string name = "tapikeyer-pty-" + std::to_string(getpid()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string state_file() const { return (dir_ / "engine.cfg").string(); }

    std::filesystem::path dir_;
};

// Rows whose item column has a background of its own: the selected item.
int selected_row(const PtySession& s) {
    int found = -1;
    for (int row = 3; row < 22; ++row) {
        const VTermColor a = s.rgb(s.cell(row, 20).bg);
        const VTermColor b = s.rgb(s.cell(row, 13).bg);
        if (a.rgb.red != b.rgb.red || a.rgb.green != b.rgb.green || a.rgb.blue != b.rgb.blue) {
            if (found >= 0) return -2;
            found = row;
        }
    }
    return found;
}

TEST_F(TapikeyerOnPty, ShowsTheFormMovesTheSelectionAndQuits) {
    PtySession s(cols, 25);
    s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file()});
    ASSERT_TRUE(s.wait_until([&] {
        const int title = s.find_row("TapiKEYER");
        return title >= 0 && s.row_contains(title, "Version") && selected_row(s) >= 0;
    })) << s.row_text(2);
    // Keys typed while the program still starts are flushed, as on a PC.
    s.settle(1000);
    const int title = s.find_row("Version");
    const int first = selected_row(s);
    EXPECT_GT(first, title);

    s.send("\x1b[B");
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) > first; })) << s.row_text(first);
    s.settle();
    EXPECT_EQ(selected_row(s), first + 1);

    const int quit_row = s.find_row("Quit, don't save");
    ASSERT_GE(quit_row, 0);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_TRUE(sane_modes(s.modes()));
    // Scrolled up one line by the ending, then row 24 cleared and the cursor below the form.
    EXPECT_EQ(s.find_row("Version"), title - 1);
    EXPECT_EQ(s.find_row("Quit, don't save"), quit_row - 1);
    EXPECT_EQ(s.cursor().row, 24);
    EXPECT_EQ(s.cursor().col, 0);
    EXPECT_EQ(s.row_text(24), std::string(cols, ' '));
}

// Ended by a request to end, setup leaves the engine it started holding the settings file;
// the engine, stopped, takes its lock and its socket with it.
TEST_F(TapikeyerOnPty, ARequestToEndLeavesTheEngineAndItsStopLeavesNothing) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtySession s(cols, 25);
        s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), "--no-sound"});
        ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; }));
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(), 128 + sig);
        EXPECT_TRUE(std::filesystem::exists(dir_ / ".engine.cfg.tapikeyer-lock"));
        s.runtime().stop_all();
        for (const auto& left : std::filesystem::directory_iterator(dir_))
            ADD_FAILURE() << "left behind: " << left.path();
        for (const auto& left : std::filesystem::directory_iterator(s.runtime().folder())) {
            if (left.path().extension() != ".log") ADD_FAILURE() << "left behind: " << left.path();
        }
    }
}

// Started with the requests to end blocked (a mask inherited from its starter), the program
// still answers them.
TEST_F(TapikeyerOnPty, ARequestToEndIsAnsweredThoughItCameBlocked) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtySession s(cols, 25);
        const std::string state = state_file();
        s.spawn("xterm-256color", [=] {
            sigset_t blocked;
            sigemptyset(&blocked);
            for (const int each : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&blocked, each);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
            execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--state", state.c_str(), "--no-sound",
                  nullptr);
            return 127;
        });
        ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; }));
        s.signal(sig);
        EXPECT_EQ(s.wait_exit(5000), 128 + sig);
        EXPECT_FALSE(s.alternate_screen());
    }
}

// A signal nothing survives, sent from outside, still gives the whole terminal back: the
// keyboard's flags popped on the screen they were pushed on, the title before, the main
// screen, the cursor, echo and line mode; with the DOS build on the CPU as well.
TEST_F(TapikeyerOnPty, AFatalSignalGivesTheWholeTerminalBack) {
    std::vector<std::vector<std::string>> runs = {{}};
#ifdef TAPIKEYER_DOS_COM
    runs.push_back({"--program", TAPIKEYER_DOS_COM});
#endif
    for (const std::vector<std::string>& extra : runs) {
        for (const int sig : {SIGSEGV, SIGABRT, SIGQUIT, SIGBUS, SIGFPE, SIGILL}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (extra.empty() ? "" : " --program"));
            PtySession s(cols, 25);
            s.answer_queries(false);
            std::vector<std::string> argv = {TAPIKEYER_COMMAND, "--state", state_file(),
                                             "--no-sound"};
            argv.insert(argv.end(), extra.begin(), extra.end());
            s.exec("xterm-256color", argv);
            ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; }));
            s.send("\x1b[?0u\x1b[?62;c");
            ASSERT_TRUE(s.wait_until([&] {
                return s.output().find(terminal::KeyboardProtocol::push) != std::string::npos;
            }));
            s.send("\x1b[?11u");
            s.settle(300);
            s.signal(sig);
            const int status = s.wait_exit();
            EXPECT_NE(status, -1);
            EXPECT_NE(status, 0);
            EXPECT_FALSE(s.alternate_screen());
            EXPECT_TRUE(s.cursor_visible());
            EXPECT_TRUE(sane_modes(s.modes()));
            const std::string& out = s.output();
            const size_t pop = out.rfind(terminal::KeyboardProtocol::pop);
            ASSERT_NE(pop, std::string::npos);
            EXPECT_LT(pop, out.rfind("\x1b[?1049l")) << "popped on the alternate screen";
            const size_t title_kept = out.find("\x1b[22;0t");
            if (title_kept != std::string::npos) {
                EXPECT_NE(out.find("\x1b[23;0t", title_kept), std::string::npos);
            }
        }
    }
}

#ifdef TAPIKEYER_DOS_COM
// The DOS build on the PC's x86 CPU, in the same front end.
TEST_F(TapikeyerOnPty, RunsTheDosBuildWithProgram) {
    PtySession s(cols, 25);
    s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), "--no-sound", "--program",
                              TAPIKEYER_DOS_COM});
    ASSERT_TRUE(s.wait_until([&] {
        const int title = s.find_row("TapiKEYER");
        return title >= 0 && s.row_contains(title, "Version") && selected_row(s) >= 0;
    })) << s.row_text(2);
    s.settle(1000);
    const int first = selected_row(s);
    s.send("\x1b[B");
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) > first; })) << s.row_text(first);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(s.alternate_screen());
    EXPECT_EQ(s.cursor().row, 24);
}
#endif

// The program sleeps while it waits for a key, and the engine's own moments still wake it:
// after one dot and nothing more typed the letter arrives on the test screen. On the form
// the letter is taken as a key and no Auto-SPACE follows it, so the label never lights.
TEST_F(TapikeyerOnPty, TheEngineWakesTheWaitingProgram) {
    PtySession s(cols, 25);
    s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), "--no-sound"});
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) >= 0; })) << s.row_text(2);
    s.settle(1000);
    s.send("\x1b[6~");  // PgDn: "Save only", where a letter and a blank do nothing
    s.settle();
    const int row = s.find_row("Auto-SPACE");
    ASSERT_GE(row, 0);
    int col = 0;
    while (col + 1 < cols && !(s.glyph(row, col) == U'A' && s.glyph(row, col + 1) == U'u')) ++col;
    EXPECT_FALSE(s.cell(row, col).attrs.blink);
    s.send(";");
    // At 12 WPM the letter comes 400 ms after the key and the Auto-SPACE would come 300 ms
    // later.
    EXPECT_FALSE(s.wait_until([&] { return s.cell(row, col).attrs.blink != 0; }, 1200));

    s.send("t");
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("when done") >= 0; }));
    const int test_row = s.find_row("when done");
    s.settle();
    s.send(";");
    EXPECT_TRUE(s.wait_until(
        [&] {
            return s.row_contains(test_row, "\u2502 E");  // the window behind the pattern box
        },
        800))  // room for a slow machine, not for a missed wake: nothing else wakes it
        << s.row_text(test_row);
}

// Context switches of every thread of a process so far.
long switches_of(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    return total;
}

// Once a key is answered the form waits for the next, and setup sleeps until it comes: the
// status the form asks the engine for on each pass of its wait is no change for the panel
// to look at, and a look that finds nothing new brings no other look. Either would have
// setup wake thousands of times a second, or twenty, for as long as it waits.
TEST_F(TapikeyerOnPty, AfterAKeySetupSleepsUntilTheNext) {
    PtySession s(cols, 25);
    s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), "--no-sound"});
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) >= 0; })) << s.row_text(2);
    s.settle(1000);
    const int first = selected_row(s);
    s.send("\x1b[B");
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) > first; }));
    s.settle(300);
    const long before = switches_of(s.pid());
    s.settle(1500);
    EXPECT_LT(switches_of(s.pid()) - before, 15);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

// A save over a file-size limit fails as any failed save does; setup goes on, and the line
// below the screen it leaves says which file and why.
TEST_F(TapikeyerOnPty, AFailedSaveIsToldBelowTheScreenLeftBehind) {
    {
        std::ofstream old(state_file());
        old << "wpm = 20\n";
    }
    PtySession s(cols, 25);
    s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file()});
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) >= 0; })) << s.row_text(2);
    s.settle(1000);
    // The engine saves: the limit is its own.
    const pid_t engine = s.runtime().engine_pid();
    ASSERT_GT(engine, 0);
    const rlimit none{0, RLIM_INFINITY};
    ASSERT_EQ(prlimit(engine, RLIMIT_FSIZE, &none, nullptr), 0) << std::strerror(errno);
    s.send("s");
    s.settle(500);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(s.alternate_screen());
    // The line wraps at the terminal's edge: the rows below the form, read as one.
    const int form_end = s.find_row("Quit, don't save");
    std::string below;
    for (int row = form_end + 1; row < 25; ++row) below += s.row_text(row);
    const std::string want = "tapikeyer: settings not saved to " + state_file() +
                             ": cannot write " + state_file() + ": File too large";
    EXPECT_NE(below.find(want), std::string::npos) << below;
    std::ifstream kept(state_file());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "wpm = 20\n");
    EXPECT_FALSE(std::filesystem::exists(state_file() + ".tmp"));
}

// A run that saves nothing leaves nothing: not the folder of the settings file it would have
// saved, which its lock needed while it ran.
TEST_F(TapikeyerOnPty, ARunThatSavesNothingLeavesNoFolderBehind) {
    const std::string config = (dir_ / "config").string();
    PtySession s(cols, 25);
    s.exec("xterm-256color", {"/bin/sh", "-c", "XDG_CONFIG_HOME=\"$1\" exec \"$0\" --no-sound",
                              TAPIKEYER_COMMAND, config});
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) >= 0; })) << s.row_text(2);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "config/tapikeyer/.engine.cfg.tapikeyer-lock"));
    s.settle(500);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    // The engine holds the file, and the folder its lock needed, until it ends.
    s.runtime().stop_all();
    EXPECT_EQ(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator());
}

// A settings file with a value the form cannot show: told with its line and range, the run
// goes on with the rest of the file, and a save keeps the file before it writes over it.
TEST_F(TapikeyerOnPty, AValueOutOfRangeIsToldAndTheRunGoesOn) {
    std::ofstream(state_file()) << "wpm = 0\ntone = 600\n";
    PtySession s(cols, 25);
    s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), "--no-sound"});
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) >= 0; })) << s.row_text(2);
    s.settle(1000);
    s.send("s");
    s.settle(500);
    s.send("q");
    const int status = s.wait_exit();
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += s.row_text(row) + "\n";
    EXPECT_EQ(status, 0) << screen;
    // The engine setup started read the file; what it said is left below the screen.
    std::string below;
    for (int row = 0; row < 25; ++row) below += s.row_text(row);
    const std::string said = "tapikeyer-engine: " + state_file() +
                             ":1: wpm = 0 is outside the range setup takes, 1..99; the built-in "
                             "12 is used";
    EXPECT_NE(below.find(said), std::string::npos) << below;
    std::ifstream kept(state_file() + ".unreadable");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "wpm = 0\ntone = 600\n");
    std::ifstream saved(state_file());
    const std::string text(std::istreambuf_iterator<char>(saved), {});
    EXPECT_NE(text.find("\nwpm = 12\ntone = 600\n"), std::string::npos) << text;
}

// Without colours the form is drawn in a monochrome PC's greys: the selection and the edit
// field in reverse video, hotkey letters bold beside plain labels.
class ColourlessTerminal : public TapikeyerOnPty,
                           public testing::WithParamInterface<const char*> {};

// The column where `text` (ASCII) begins on the row, or -1.
int column_of(const PtySession& s, int row, std::string_view text) {
    for (int col = 0; col + static_cast<int>(text.size()) <= cols; ++col) {
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i) {
            same = s.glyph(row, col + static_cast<int>(i)) == static_cast<char32_t>(text[i]);
        }
        if (same) return col;
    }
    return -1;
}

int reverse_row(const PtySession& s) {
    int found = -1;
    for (int row = 3; row < 22; ++row) {
        if (!s.cell(row, 20).attrs.reverse) continue;
        if (found >= 0) return -2;
        found = row;
    }
    return found;
}

TEST_P(ColourlessTerminal, SelectionEditFieldAndHotkeysStayVisible) {
    PtySession s(cols, 25);
    s.exec(GetParam(), {TAPIKEYER_COMMAND, "--state", state_file()});
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Interface") >= 0 && reverse_row(s) >= 0; }))
        << s.row_text(4);
    s.settle(1000);
    const int first = reverse_row(s);
    EXPECT_EQ(first, s.find_row("Number of KEYs"));
    // "KEY switch Interface": the hotkey I is bold, the K before it is not, the value KBD is.
    const int interface_row = s.find_row("KEY switch Interface");
    const int i_col = column_of(s, interface_row, "Interface");
    const int k_col = column_of(s, interface_row, "KEY");
    ASSERT_GE(k_col, 0);
    EXPECT_TRUE(s.cell(interface_row, i_col).attrs.bold) << s.row_text(interface_row);
    EXPECT_FALSE(s.cell(interface_row, k_col).attrs.bold) << s.row_text(interface_row);
    EXPECT_FALSE(s.cell(interface_row, i_col).attrs.reverse);

    s.send("w");  // Words-per-Minute, then an edit in its field
    ASSERT_TRUE(s.wait_until([&] { return reverse_row(s) == s.find_row("Words-per-Minute"); }));
    s.send("4");
    s.settle();
    const int wpm_row = s.find_row("Words-per-Minute");
    const int field_col = column_of(s, wpm_row, "42");
    ASSERT_GE(field_col, 0) << s.row_text(wpm_row);
    EXPECT_TRUE(s.cell(wpm_row, field_col).attrs.reverse);
    EXPECT_TRUE(s.cell(wpm_row, field_col + 1).attrs.reverse);
    const int tone_row = s.find_row("Tone Frequency");
    const int tone_col = column_of(s, tone_row, "250");
    EXPECT_FALSE(s.cell(tone_row, tone_col).attrs.reverse) << "a value not being edited";
    s.send("\x1b");
    s.settle();
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terms, ColourlessTerminal, testing::Values("vt100", "xterm-mono"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             std::string name = param_info.param;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST_F(TapikeyerOnPty, ATerminalThatCannotMoveTheCursorIsAClearError) {
    PtySession s(cols, 25);
    s.exec("dumb", {TAPIKEYER_COMMAND, "--no-engine"});
    EXPECT_EQ(s.wait_exit(), 2);
    const int row = s.find_row("tapikeyer: terminal type 'dumb' cannot move the cursor");
    ASSERT_GE(row, 0) << s.row_text(0);
    EXPECT_NE((s.row_text(row) + s.row_text(row + 1)).find("cursor addressing"), std::string::npos);
    EXPECT_TRUE(sane_modes(s.modes()));
}

// Without HOME the settings file goes under the account's home from the password database,
// never into the current folder; an account without one is a clear error. Only a process that
// may become another user can show it.
class HomelessTapikeyer : public TapikeyerOnPty {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
        TapikeyerOnPty::SetUp();
        // Writable by the account, so that a file saved into the current folder would show.
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
    }
    void run_as(PtySession& s, uid_t uid, gid_t gid) {
        const std::string folder = dir_.string();
        // The engine setup starts keeps its socket in a runtime folder of the account's own.
        ASSERT_EQ(chown(s.runtime().dir().c_str(), uid, gid), 0);
        s.spawn("xterm-256color", [=] {
            if (setgid(gid) != 0 || setuid(uid) != 0 || chdir(folder.c_str()) != 0) return 99;
            unsetenv("HOME");
            unsetenv("XDG_CONFIG_HOME");
            execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--no-sound", "--no-panel", nullptr);
            return 127;
        });
    }
};

TEST_F(HomelessTapikeyer, TheAccountsHomeFromThePasswordDatabase) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no account 'nobody'";
    const std::string home = nobody->pw_dir;
    PtySession s(cols, 25);
    run_as(s, nobody->pw_uid, nobody->pw_gid);
    ASSERT_TRUE(s.wait_until([&] { return selected_row(s) >= 0; })) << s.row_text(0);
    s.settle(1000);
    s.send("s");  // a save, which must not land in the current folder
    s.settle(500);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / ".config"));
    // nobody's home does not exist, so the save failed there and said so.
    std::string bottom;
    for (int row = 20; row < 25; ++row) bottom += s.row_text(row);
    EXPECT_NE(bottom.find("settings not saved to " + home +
                          "/.config/tapikeyer/engine.cfg: cannot create folder " + home),
              std::string::npos)
        << bottom;
}

TEST_F(HomelessTapikeyer, AnAccountWithoutAHomeIsAClearError) {
    constexpr uid_t unknown = 54321;
    if (getpwuid(unknown) != nullptr) GTEST_SKIP() << "uid " << unknown << " has an account";
    PtySession s(cols, 25);
    run_as(s, unknown, unknown);
    EXPECT_EQ(s.wait_exit(), 2);
    EXPECT_GE(s.find_row("tapikeyer: no home folder for the settings file"), 0) << s.row_text(0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / ".config"));
}

TEST_F(TapikeyerOnPty, RefusesAnInputThatIsNoTerminal) {
    const std::string command = std::string(TAPIKEYER_COMMAND) + " --no-engine </dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    const int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(std::string(buf, n).find("not a terminal"), std::string::npos) << buf;
}

}  // namespace

// The engine looks for the sound device once it runs; what ALSA says of a device it cannot
// open (SDL says it too, in the panel) must not land on the terminal the form is drawn on.
TEST_F(TapikeyerOnPty, AnAudioDeviceThatFailsLeavesNoLibraryMessagesOnTheTerminal) {
    PtySession s(cols, 25);
    const std::string state = state_file();
    const std::string home = dir_.string();
    s.spawn("xterm-256color", [=] {
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        setenv("AUDIODEV", "tapikeyer_no_such_pcm", 1);
        // Where ALSA routes to a sound server, its client keeps what it makes in the test's
        // folders (the runtime folder is the session's own), not in /tmp and the user's home.
        setenv("HOME", home.c_str(), 1);
        execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--state", state.c_str(), nullptr);
        return 127;
    });
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; })) << s.output();
    s.settle(1000);  // the look for the device comes once the program waits for a key
    EXPECT_LT(s.find_row("ALSA"), 0) << s.row_text(0);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_LT(s.find_row("ALSA"), 0) << s.row_text(0);
}

namespace {

// A second setup while one is attached to the engine ends at once, before it takes the
// terminal, and names the first; the first goes on and can still save.
TEST_F(TapikeyerOnPty, ASecondSetupOnTheEngineEndsAndNamesTheFirst) {
    PtySession first(cols, 25);
    first.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file()});
    ASSERT_TRUE(first.wait_until([&] { return selected_row(first) >= 0; })) << first.row_text(2);
    PtySession second(80, 25);
    second.spawn("xterm-256color", [&] {
        setenv("XDG_RUNTIME_DIR", first.runtime().dir().c_str(), 1);
        execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--state", state_file().c_str(), nullptr);
        return 127;
    });
    EXPECT_EQ(second.wait_exit(3000), 2);
    EXPECT_FALSE(second.alternate_screen());
    std::string shown;
    for (int row = 0; row < 25; ++row) shown += second.row_text(row);
    EXPECT_NE(shown.find("tapikeyer: setup (process " + std::to_string(first.pid()) +
                         ") is attached to the engine"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("; one setup at a time"), std::string::npos) << shown;

    first.settle(500);
    first.send("s");
    first.settle(500);
    first.send("q");
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_TRUE(std::filesystem::exists(state_file()));
}

}  // namespace

namespace {

// open() of a FIFO would wait for a reader or writer that may never come.
TEST_F(TapikeyerOnPty, AFifoAsProgramOrSoundFileIsRefusedAtOnce) {
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--program", "--sound-file"}) {
        PtySession s(80, 25);
        s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), option, fifo});
        EXPECT_EQ(s.wait_exit(3000), 2) << option;
        std::string shown;
        for (int row = 0; row < 25; ++row) shown += s.row_text(row);
        EXPECT_NE(shown.find(std::string("tapikeyer: ") + option + " " + fifo +
                             ": not a regular file but a FIFO"),
                  std::string::npos)
            << shown;
    }
}

// A path that holds an escape sequence or a bidirectional override is told as bytes: the
// terminal's title and the message's order stay the user's.
TEST_F(TapikeyerOnPty, AProgramOrSoundFilePathIsToldAsBytes) {
    const std::string odd = (dir_ / "a\x1b]0;owned\x07\u202e").string();
    const std::string shown_odd = (dir_ / "a\\x1B]0;owned\\x07\\xE2\\x80\\xAE").string();
    for (const char* option : {"--program", "--sound-file"}) {
        PtySession s(120, 25);
        s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--state", state_file(), option, odd + "/x"});
        EXPECT_EQ(s.wait_exit(3000), 2) << option;
        EXPECT_EQ(s.output().find("\x1b]0;owned"), std::string::npos) << option;
        EXPECT_EQ(s.output().find("\u202e"), std::string::npos) << option;
        std::string shown;
        for (int row = 0; row < 25; ++row) shown += s.row_text(row);
        EXPECT_NE(shown.find(shown_odd + "/x"), std::string::npos) << shown;
    }
}

}  // namespace
