// The lock one engine holds on its settings file for a run.
#include "simengine/settings_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine_fixture.h"

namespace {

using enginetest::TempDir;
using Result = simengine::SettingsLock::Result;
namespace fs = std::filesystem;

// Gives the holder text that a busy error should end with, such as "process 4321 (name)". Linux
// cuts the name in /proc/self/comm to 15 characters, so it can differ from the executable's file
// name.
std::string this_process() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return "process " + std::to_string(::getpid()) + " (" + name + ")";
}

TEST(SettingsLock, ASecondHolderIsToldWhoHasItUntilItIsLetGo) {
    TempDir dir;
    const std::string file = dir.file("sub/tpk.cfg");
    simengine::SettingsLock first, second;
    std::string error;
    ASSERT_EQ(first.take(file, 0, error), Result::held) << error;
    EXPECT_EQ(first.lock_path(), file + ".lock");
    std::ifstream pid(file + ".lock");
    std::string written;
    std::getline(pid, written);
    EXPECT_EQ(written, std::to_string(::getpid()));

    // Both locks belong to one process, so the refusal has to work between objects and not just
    // between processes.
    EXPECT_EQ(second.take(file, 0, error), Result::busy);
    EXPECT_EQ(error, file + " is in use by " + this_process());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(second.take(file, 150, error), Result::busy);
    // Only a lower bound is checked, since a loaded machine may take longer than the 150 ms asked
    // for.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));

    first.release();
    EXPECT_FALSE(fs::exists(file + ".lock"));
    EXPECT_EQ(second.take(file, 0, error), Result::held) << error;
    second.release();
    // A default-constructed iterator is the end, so equality means the directory is empty: no lock
    // file and no settings file stays behind.
    EXPECT_EQ(fs::directory_iterator(dir.path() / "sub"), fs::directory_iterator());
}

TEST(SettingsLock, AWaitEndsWhenTheHolderLetsGo) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    simengine::SettingsLock first, second;
    std::string error;
    ASSERT_EQ(first.take(file, 0, error), Result::held) << error;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.release();
    });
    // EXPECT rather than ASSERT, because returning before the join would destroy a joinable thread
    // and terminate the program. The 10 s limit leaves ample room over the 100 ms release.
    EXPECT_EQ(second.take(file, 10'000, error), Result::held) << error;
    later.join();
}

// Copies that name the file through a link and by its own name hold one lock.
TEST(SettingsLock, ALinkLeadsToTheLockOfItsFile) {
    TempDir dir;
    const std::string file = dir.file("real.cfg");
    const std::string link = dir.file("link.cfg");
    // The relative target resolves against the link's own directory.
    fs::create_symlink("real.cfg", link);
    simengine::SettingsLock first, second;
    std::string error;
    ASSERT_EQ(first.take(link, 0, error), Result::held) << error;
    EXPECT_EQ(first.lock_path(), file + ".lock");
    EXPECT_EQ(second.take(file, 0, error), Result::busy);
}

TEST(SettingsLock, WhereNoLockFileCanBeMadeItSaysWhy) {
    TempDir dir;
    // A regular file standing where a directory is needed makes the path fail even for root, which
    // a permission bit would not.
    std::ofstream(dir.file("plain")) << "x";
    simengine::SettingsLock lock;
    std::string error;
    EXPECT_EQ(lock.take(dir.file("plain/tpk.cfg"), 0, error), Result::unavailable);
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
}

}  // namespace
