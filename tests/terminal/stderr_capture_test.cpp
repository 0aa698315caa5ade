// While the screen is the program's, what a library writes to standard error goes to a pipe
// of the program's own: the screen keeps its cells, and the lines come out once it is left.
#include "terminal/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend_run.h"
#include "pcmodel/pc.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "pty_session.h"
#include "terminal/frontend.h"
#include "terminal/signals.h"

namespace {

namespace fs = std::filesystem;
using support::PtySession;

// Standard error to a file for the test's time, then back.
class StderrToFile : public testing::Test {
  protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() / ("tpk-stderr-" + std::to_string(getpid()));
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        FILE* f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        dup2(fileno(f), STDERR_FILENO);
        std::fclose(f);
    }
    void TearDown() override {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        fs::remove(path_);
    }
    std::string written() const {
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static ino_t stderr_inode() {
        struct stat st {};
        fstat(STDERR_FILENO, &st);
        return st.st_ino;
    }

    fs::path path_;
    int saved_ = -1;
};

TEST_F(StderrToFile, LinesAreTakenKeptAndToldAfterTheEnd) {
    const ino_t before = stderr_inode();
    terminal::StderrCapture capture;
    ASSERT_TRUE(capture.begin());
    EXPECT_NE(stderr_inode(), before);
    std::fputs("Failed to create secure directory (/x\x1b]0;t\x07/pulse)\nmmap() fai", stderr);
    std::vector<std::string> fresh;
    capture.take(fresh);
    EXPECT_EQ(fresh, std::vector<std::string>{
                         "Failed to create secure directory (/x\\x1B]0;t\\x07/pulse)"});
    // The rest of a line comes later; a line left without its end comes at the end.
    std::fputs("led\r\ncannot create wakeup pipe", stderr);
    fresh.clear();
    capture.take(fresh);
    EXPECT_EQ(fresh, std::vector<std::string>{"mmap() failed"});
    capture.end();
    EXPECT_EQ(stderr_inode(), before);
    EXPECT_EQ(written(), "");
    capture.tell();
    EXPECT_EQ(written(),
              "Failed to create secure directory (/x\\x1B]0;t\\x07/pulse)\n"
              "mmap() failed\ncannot create wakeup pipe\n");
}

TEST_F(StderrToFile, ALibraryThatTalksOnNeitherBlocksNorGrowsWithoutBound) {
    terminal::StderrCapture capture;
    ASSERT_TRUE(capture.begin());
    // More than a pipe holds, with nobody taking: the writes fail rather than wait.
    const std::string line(999, 'x');
    int written_lines = 0;
    for (int i = 0; i < 100; ++i) {
        written_lines += write(STDERR_FILENO, (line + "\n").data(), 1000) == 1000;
    }
    EXPECT_LT(written_lines, 100);
    std::vector<std::string> fresh;
    // A share at a time, until the pipe is empty.
    const auto take_all = [&] {
        for (int takes = 0; takes < 1000; ++takes) {
            capture.take(fresh);
            if (!capture.flooding()) return;
        }
    };
    take_all();
    EXPECT_EQ(fresh.size(), static_cast<size_t>(written_lines));
    // Taken now and then, the lines go on coming; only the first are kept.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 50; ++i) {
            [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, (line + "\n").data(), 1000);
        }
        take_all();
    }
    EXPECT_EQ(fresh.size(), static_cast<size_t>(written_lines) + 150);
    capture.end();
    capture.tell();
    const std::string out = written();
    EXPECT_NE(out.find("more lines written to standard error were left out"), std::string::npos);
    EXPECT_LT(out.size(), terminal::StderrCapture::max_lines * 500 + 200);
}

// What is still in the pipe when the screen is left comes out whole, however many shares.
TEST_F(StderrToFile, TheEndTakesAllThatIsLeft) {
    terminal::StderrCapture capture;
    ASSERT_TRUE(capture.begin());
    const std::string line = std::string(199, 'x') + "\n";
    constexpr int lines = 50;  // more than one share
    for (int i = 0; i < lines; ++i) ASSERT_EQ(write(STDERR_FILENO, line.data(), line.size()), 200);
    capture.end();
    capture.tell();
    std::string all;
    for (int i = 0; i < lines; ++i) all += line;
    EXPECT_EQ(written(), all);
}

// A library that writes faster than it is read: a take has a share of the pipe and says it
// left the rest; the takes after it have the rest, in order. A share of short lines gives
// at most max_lines of them, the newest last.
TEST_F(StderrToFile, ALibraryThatFloodsIsTakenAShareAtATime) {
    terminal::StderrCapture capture;
    ASSERT_TRUE(capture.begin());
    const auto fill = [](const std::string& tail) {
        size_t lines = 0;
        for (;; ++lines) {
            const std::string line = std::to_string(lines) + tail;
            if (write(STDERR_FILENO, line.data(), line.size()) <= 0) return lines;
        }
    };
    const size_t lines = fill(std::string(99, 'x') + "\n");
    std::vector<std::string> fresh;
    capture.take(fresh);
    EXPECT_TRUE(capture.flooding());
    EXPECT_LT(fresh.size(), lines / 4);
    for (int takes = 0; capture.flooding() && takes < 1000; ++takes) capture.take(fresh);
    EXPECT_FALSE(capture.flooding()) << "emptied once the library is quiet";
    ASSERT_EQ(fresh.size(), lines);
    for (size_t i = 0; i < lines; ++i)
        EXPECT_EQ(fresh[i], std::to_string(i) + std::string(99, 'x'));

    fill("\n");
    fresh.clear();
    capture.take(fresh);
    ASSERT_EQ(fresh.size(), terminal::StderrCapture::max_lines);
    size_t bytes = 0, last = 0;
    for (size_t i = 0; bytes + std::to_string(i).size() + 1 <= capture.max_take_bytes; ++i) {
        bytes += std::to_string(i).size() + 1;
        last = i;
    }
    EXPECT_EQ(fresh.back(), std::to_string(last));
    capture.end();
}

constexpr int cols = 80;

// Draws a line, then writes to standard error as a library would, and waits for q.
void talking_program() {
    const char* text = "THE FORM";
    for (int i = 0; text[i] != '\0'; ++i) {
        machine::poke_word(video_memory::color_segment, static_cast<uint16_t>((4 * cols + i) * 2),
                           static_cast<uint16_t>(0x1F00 | static_cast<uint8_t>(text[i])));
    }
    std::fputs("lib: mmap() failed\n", stderr);
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "lib: cannot create wakeup pipe\n", 31);
    for (;;) {
        machine::Registers k{0x0000, 0, 0, 0, 0};
        machine::bios_interrupt(0x16, k);
        if ((k.ax & 0xFF) == 'q') machine::exit_process(0);
    }
}

int run_talking_program() {
    return run_in_frontend([] { talking_program(); });
}

TEST(StderrOnPty, ALibrarysLinesComeAfterTheScreenNotOverIt) {
    PtySession s(cols, 25);
    s.spawn("xterm-256color", run_talking_program);
    ASSERT_TRUE(s.wait_until([&] { return s.row_contains(4, "THE FORM"); }));
    s.settle(300);
    EXPECT_LT(s.find_row("lib:"), 0) << s.row_text(0);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    const int form = s.find_row("THE FORM");
    const int said = s.find_row("lib: mmap() failed");
    ASSERT_GE(said, 0);
    EXPECT_GT(said, form);
    EXPECT_EQ(s.find_row("lib: cannot create wakeup pipe"), said + 1);
}

// tapikeyer with a library that writes to standard error from a thread of its own while the
// form waits for a key: its lines are on the panel while the form is up, below the screen
// once it is left, never over the form.
TEST(StderrOnPty, ALibrarySpeaksOnThePanelAndAfterwards) {
    struct Folder {
        fs::path path = fs::temp_directory_path() / ("tpk-talker-" + std::to_string(getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() { fs::remove_all(path); }
    } folder;
    PtySession s(120, 30);
    const std::string state = (folder.path / "engine.cfg").string();
    s.spawn("xterm-256color", [=] {
        setenv("LD_PRELOAD", STDERR_TALKER, 1);
        setenv("TPK_TALKER_AFTER_MS", "1500", 1);
        // The sanitizer's runtime need not come first for a library preloaded by a test.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--no-sound", "--state", state.c_str(),
              nullptr);
        return 127;
    });
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; })) << s.row_text(0);
    // The program sleeps at the form; the library's line wakes it.
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Stderr  talker: cannot create") >= 0; }))
        << s.row_text(0);
    s.settle(300);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(s.row_text(row).substr(0, 80).find("talker"), std::string::npos)
            << "row " << row << ": " << s.row_text(row);
    }
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    const int said = s.find_row("talker: mmap() failed");
    ASSERT_GE(said, 0);
    EXPECT_GT(said, s.find_row("Quit, don't save"));
    EXPECT_TRUE(s.row_contains(said + 1, "talker: cannot create wakeup pipe"))
        << s.row_text(said + 1);
}

// A library that writes to standard error without end: the program still answers its keys and
// the request to end, and gives the terminal back.
TEST(StderrOnPty, ALibraryThatFloodsNeitherDeafensNorHoldsTheProgram) {
    struct Folder {
        fs::path path = fs::temp_directory_path() / ("tpk-flood-" + std::to_string(getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() { fs::remove_all(path); }
    } folder;
    const std::string state = (folder.path / "engine.cfg").string();
    const struct {
        const char* ending;
        int status;
    } cases[] = {{"q", 0}, {"SIGTERM", 128 + SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        PtySession s(120, 30);
        s.spawn("xterm-256color", [=] {
            setenv("LD_PRELOAD", STDERR_TALKER, 1);
            setenv("TPK_TALKER_AFTER_MS", "500", 1);
            setenv("TPK_TALKER_FLOOD", "1", 1);
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--no-sound", "--state", state.c_str(),
                  nullptr);
            return 127;
        });
        ASSERT_TRUE(s.wait_until([&] { return s.find_row("Stderr  talker: flooding") >= 0; }))
            << s.row_text(0);
        s.settle(300);
        if (c.status == 0) {
            s.send(c.ending);
        } else {
            s.signal(SIGTERM);
        }
        EXPECT_EQ(s.wait_exit(), c.status);
        EXPECT_FALSE(s.alternate_screen());
    }
}

}  // namespace
