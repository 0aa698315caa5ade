// Where no sound plays, the error tone also flashes the terminal; the ok tone does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pty_session.h"

namespace {

namespace fs = std::filesystem;

TEST(Flash, ErrorToneFlashesWhenNoSoundPlays) {
    const fs::path dir = fs::temp_directory_path() / ("tpk-flash-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A folder that is a file: no user can save under it.
    std::ofstream(dir / "file") << "x";
    const struct {
        const char* name;
        std::string state;
        int flashes;
    } cases[] = {
        {"refused save: error tone", (dir / "file" / "engine.cfg").string(), 1},
        {"save: ok tone", (dir / "engine.cfg").string(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::PtySession s(80, 25);
        s.exec("xterm-256color", {TAPIKEYER_COMMAND, "--no-sound", "--state", c.state});
        ASSERT_TRUE(s.wait_until([&] { return s.find_row("Save only") >= 0; }));
        // Keys typed while the program starts are flushed, as on a PC.
        s.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        s.settle();
        s.send("\x1b[6~");  // PgDn: Save only
        s.settle();
        s.send("\r");
        s.wait_until([&] { return s.reverse_flips() > 0; }, 2000);
        s.settle(300);
        EXPECT_EQ(s.reverse_flips(), c.flashes);
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
    fs::remove_all(dir);
}

}  // namespace
