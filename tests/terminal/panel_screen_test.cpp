// tapikeyer beside and below a panel that tells of saves to paths of every kind (long, UTF-8,
// wide, with control characters), in terminals of random sizes that change while it runs:
// the PC's 80x25 screen is the headless runner's after the same keys, every time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

namespace fs = std::filesystem;
using support::PtySession;

std::string headless_screen(const std::string& keys) {
    const std::string command =
        std::string(TAPIKEYER_HEADLESS) + " --keys '" + keys + "' --dump screen";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The 25 rows of the PC's screen as the headless runner prints them, blanks at the end left out.
std::vector<std::string> rows_of(const std::string& dump) {
    std::vector<std::string> rows;
    size_t at = dump.find('\n');  // after "== screen"
    while (at != std::string::npos && rows.size() < 25) {
        const size_t end = dump.find('\n', at + 1);
        rows.push_back(rstrip(dump.substr(at + 1, end - at - 1)));
        at = end;
    }
    return rows;
}

std::vector<std::string> pc_rows(const PtySession& s) {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) {
        std::string text;
        for (int col = 0; col < 80; ++col) pcmodel::append_utf8(text, s.glyph(row, col));
        rows.push_back(rstrip(text));
    }
    return rows;
}

std::pair<int, int> random_size(std::mt19937& rng) {
    if (rng() % 3 == 0) {
        return {std::uniform_int_distribution<int>(80, 105)(rng),
                std::uniform_int_distribution<int>(31, 36)(rng)};
    }
    return {std::uniform_int_distribution<int>(106, 200)(rng),
            std::uniform_int_distribution<int>(25, 40)(rng)};
}

TEST(PanelScreen, ThePcScreenIsTheHeadlessRunnersBesideAnyPanel) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    struct Folder {
        fs::path path = fs::temp_directory_path() / ("tpk-panel-" + std::to_string(getpid()));
        Folder() { fs::create_directories(path); }
        ~Folder() { fs::remove_all(path); }
    } folder;
    const std::vector<std::string> parts = {std::string(60, 'l'),
                                            "\u00e9t\u00e9",
                                            "\u65e5\u672c\u8a9e",
                                            "a\x1b]0;owned\x07"
                                            "b",
                                            "c\x1b[2Jd",
                                            "\xc2\x9b"
                                            "31m",
                                            "e\u0301",
                                            "with blank"};
    for (int run = 0; run < 4; ++run) {
        fs::path dir = folder.path / std::to_string(run);
        for (int i = 0; i < 4; ++i) dir /= parts[rng() % parts.size()];
        // Every other run saves where it may not: a folder under a file.
        if (run % 2 == 1) {
            fs::create_directories(dir.parent_path());
            std::FILE* f = std::fopen(dir.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        const std::string state = (dir / "engine.cfg").string();
        auto [cols, rows] = random_size(rng);
        SCOPED_TRACE("run " + std::to_string(run) + " at " + std::to_string(cols) + "x" +
                     std::to_string(rows));
        PtySession s(cols, rows);
        s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--no-sound", "--state", state});
        ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; }));
        s.settle(1000);  // keys typed while the program starts are flushed, as on a PC
        const std::string wpm = std::to_string(std::uniform_int_distribution<int>(10, 99)(rng));
        auto type = [&](const std::vector<std::string>& keys) {
            for (const std::string& key : keys) {
                s.send(key);
                s.settle(150);
            }
            s.settle(500);
        };
        // The first save's text is the first to need more room than a line.
        type({"s"});
        EXPECT_EQ(pc_rows(s), rows_of(headless_screen("\"s\""))) << "at " << cols << "x" << rows;
        type({"w", wpm.substr(0, 1), wpm.substr(1), "\r"});
        std::tie(cols, rows) = random_size(rng);
        s.resize(cols, rows);
        type({"s"});
        EXPECT_EQ(pc_rows(s), rows_of(headless_screen("\"sw" + wpm + "\" Enter \"s\"")))
            << "at " << cols << "x" << rows;
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
}

}  // namespace
