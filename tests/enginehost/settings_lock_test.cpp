// The lock one engine holds on its settings file for a run.
#include "enginehost/settings_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "enginehost/settings.h"
#include "enginehost/settings_file.h"

namespace {

using enginetest::TempDir;
using Result = enginehost::SettingsLock::Result;
namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_of(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string this_process() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return "process " + std::to_string(::getpid()) + " (" + name + ")";
}

TEST(SettingsLock, ASecondHolderIsToldWhoHasItUntilItIsLetGo) {
    TempDir dir;
    const std::string file = dir.file("sub/tpk.cfg");
    enginehost::SettingsLock first, second;
    std::string error;
    ASSERT_EQ(first.take(file, 0, error), Result::held) << error;
    const std::string lock_file = dir.file("sub/.tpk.cfg.tapikeyer-lock");
    EXPECT_EQ(first.lock_path(), lock_file);
    std::ifstream lines(lock_file);
    std::string mark, id;
    std::getline(lines, mark);
    lines >> id;
    EXPECT_EQ(mark, "tapikeyer settings lock");
    EXPECT_EQ(id, std::to_string(::getpid()));

    EXPECT_EQ(second.take(file, 0, error), Result::busy);
    EXPECT_EQ(error, file + " is in use by " + this_process());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(second.take(file, 150, error), Result::busy);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(150));

    first.release();
    EXPECT_FALSE(fs::exists(lock_file));
    EXPECT_EQ(second.take(file, 0, error), Result::held) << error;
    second.release();
    // Nothing was saved: not even the folder the lock needed is left.
    EXPECT_FALSE(fs::exists(dir.path() / "sub"));
}

// The folders a lock made stay once a save put the file in them; a folder that was there
// stays too.
TEST(SettingsLock, TheFolderItMadeStaysOnlyForASave) {
    TempDir dir;
    const std::string file = dir.file("a/b/tpk.cfg");
    std::string error;
    {
        enginehost::SettingsLock lock;
        ASSERT_EQ(lock.take(file, 0, error), Result::held) << error;
        EXPECT_TRUE(fs::is_directory(dir.path() / "a/b"));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
    {
        enginehost::SettingsLock lock;
        ASSERT_EQ(lock.take(file, 0, error), Result::held) << error;
        ASSERT_TRUE(enginehost::save_settings_file(file, enginehost::Settings{}, error)) << error;
    }
    EXPECT_EQ(names_of(dir.path() / "a/b"), std::vector<std::string>{"tpk.cfg"});
    fs::remove_all(dir.path() / "a");
    fs::create_directories(dir.path() / "a/b");
    {
        enginehost::SettingsLock lock;
        ASSERT_EQ(lock.take(file, 0, error), Result::held) << error;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b"));
}

// A lock file deleted by hand during the run: a second copy still finds the file held, and
// the next save makes the lock file again. Where there was no file yet to hold, the second
// copy gets the lock, and the first's saves are refused (they would undo the other's).
TEST(SettingsLock, ALockFileRemovedDuringTheRunIsMadeAgainOrTheSaveRefused) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    const std::string at = dir.file(".tpk.cfg.tapikeyer-lock");
    std::string error;
    enginehost::SettingsLock first;
    ASSERT_EQ(first.take(file, 0, error), Result::held) << error;
    ASSERT_TRUE(enginehost::save_settings_file(file, enginehost::Settings{}, error)) << error;
    fs::remove(at);
    enginehost::SettingsLock second;
    EXPECT_EQ(second.take(file, 0, error), Result::busy);
    EXPECT_EQ(error, file + " is in use by another process, whose lock " + at + " was removed");
    EXPECT_FALSE(fs::exists(at)) << "the second copy leaves nothing";
    ASSERT_TRUE(enginehost::save_settings_file(file, enginehost::Settings{}, error)) << error;
    ASSERT_TRUE(fs::exists(at));
    EXPECT_EQ(second.take(file, 0, error), Result::busy);
    EXPECT_EQ(error, file + " is in use by " + this_process());
    first.release();

    const std::string fresh = dir.file("fresh.cfg");
    const std::string fresh_lock = dir.file(".fresh.cfg.tapikeyer-lock");
    ASSERT_EQ(first.take(fresh, 0, error), Result::held) << error;
    fs::remove(fresh_lock);
    ASSERT_EQ(second.take(fresh, 0, error), Result::held) << error;
    error.clear();
    EXPECT_FALSE(enginehost::save_settings_file(fresh, enginehost::Settings{}, error));
    EXPECT_EQ(error, "the lock " + fresh_lock + " was removed during the run, and " +
                         this_process() +
                         " holds the file now; not saved, so as not to undo its saves");
}

// A holder that was killed leaves its lock file behind: the next takes it over and removes
// it when it lets go; so too the temporary files of saves that were cut short, and nothing
// else.
TEST(SettingsLock, WhatAKilledEngineLeftIsTakenOverAndCleanedUp) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    const std::string at = dir.file(".tpk.cfg.tapikeyer-lock");
    std::ofstream(at) << "tapikeyer settings lock\n    999999\n";
    // A lock file a taker was killed making, before it had its name, goes too; one another
    // taker is making now (locked) stays.
    const char* const left[] = {".tpk.cfg.tapikeyer-save-a1B2c3", ".tpk.cfg.tapikeyer-save-Zz9yX0",
                                ".tpk.cfg.tapikeyer-lock-Qw3rTy"};
    const char* const kept[] = {".tpk.cfg.a1B2c3",
                                ".tpk.cfg.tapikeyer-save-a1B2c3d",
                                ".other.cfg.tapikeyer-save-a1B2c3",
                                "tpk.cfg.tapikeyer-save-a1B2c3",
                                ".tpk.cfg.tapikeyer-lock-Qw3rTyU",
                                ".tpk.cfg.tapikeyer-lock-InUse0"};
    for (const char* name : left) std::ofstream(dir.file(name)) << "wpm = ";
    for (const char* name : kept) std::ofstream(dir.file(name)) << "mine";
    const int making = ::open(dir.file(".tpk.cfg.tapikeyer-lock-InUse0").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(making, LOCK_EX), 0);
    {
        enginehost::SettingsLock lock;
        std::string error;
        ASSERT_EQ(lock.take(file, 0, error), Result::held) << error;
        EXPECT_EQ(read_all(at), "tapikeyer settings lock\n" +
                                    std::string(10 - std::to_string(::getpid()).size(), ' ') +
                                    std::to_string(::getpid()) + "\n");
        for (const char* name : left) EXPECT_FALSE(fs::exists(dir.file(name))) << name;
        for (const char* name : kept) EXPECT_EQ(read_all(dir.file(name)), "mine") << name;
    }
    ::close(making);
    EXPECT_FALSE(fs::exists(at));
}

// A holder whose disk took no line (full, or a file size limit) holds an empty lock file: it
// is in use, not in the way.
TEST(SettingsLock, AnEmptyLockFileAnotherHoldsIsInUse) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    const std::string at = dir.file(".tpk.cfg.tapikeyer-lock");
    std::ofstream{at};
    const int fd = ::open(at.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    enginehost::SettingsLock lock;
    std::string error;
    EXPECT_EQ(lock.take(file, 0, error), Result::busy);
    EXPECT_EQ(error, file + " is in use by another process");
    ::close(fd);
}

// The front end ends the program by std::exit, which destroys nothing of main's.
TEST(SettingsLockDeathTest, AnExitLetsGoOfTheLockFile) {
    TempDir dir;
    const std::string file = dir.file("tpk.cfg");
    EXPECT_EXIT(
        {
            static enginehost::SettingsLock* lock = new enginehost::SettingsLock;
            std::string error;
            if (lock->take(file, 0, error) != Result::held) std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(fs::directory_iterator(dir.path()), fs::directory_iterator()) << "nothing left";
}

}  // namespace
