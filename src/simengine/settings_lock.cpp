/*
 * Guards the settings file with an advisory flock on a ".lock" file beside the file its path
 * finally leads to. take() loops: it opens or creates the lock file, tries the lock without
 * blocking and checks that the path still names the locked file. When another process holds the
 * lock, it reads who that is, then sleeps and retries until the deadline. fd_ is negative while
 * nothing is held, and release() goes by that.
 */
#include "simengine/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "simengine/printable.h"
#include "simengine/settings_file.h"

namespace simengine {
namespace {

namespace fs = std::filesystem;

// "process 1234 (tapikeyer)", from the pid the holder wrote and the kernel's name for it.
std::string holder(int fd) {
    // The read stops one byte short of the buffer, so strtol always finds a terminating zero. An
    // empty file or a failed read gives 0 and so no name.
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid <= 0) return "another process";
    std::string out = "process " + std::to_string(pid);
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) out += " (" + printable(name) + ")";
    return out;
}

bool same_file(int fd, const std::string& path) {
    struct stat open_one {
    }, named{};
    return ::fstat(fd, &open_one) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

}  // namespace

SettingsLock::Result SettingsLock::take(const std::string& path, int wait_ms, std::string& error) {
    // An object holds one lock at most: the old one goes even if taking the new one then fails.
    release();
    std::string target = path;
    if (!follow_settings_links(target, error)) return Result::unavailable;
    const std::string lock_path = target + ".lock";
    const std::string shown = printable(target, 0);
    const fs::path folder = fs::path(target).parent_path();
    std::error_code ec;
    // The result in ec is not looked at, since without the folder the open below fails and gives
    // the reason.
    if (!folder.empty()) fs::create_directories(folder, ec);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        // O_CLOEXEC keeps a program started later from inheriting the descriptor, and the lock
        // with it. O_NOFOLLOW makes the open fail when the lock path itself is a symbolic link.
        const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = "cannot lock " + shown + ": " + printable(lock_path, 0) + ": " +
                    std::strerror(errno);
            return Result::unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before may have removed the file between our open and our lock.
            if (!same_file(fd, lock_path)) {
                ::close(fd);
                continue;
            }
            // Should this fail the lock is held all the same; only its holder goes unnamed.
            const std::string pid = std::to_string(::getpid()) + "\n";
            [[maybe_unused]] const bool told =
                ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
            fd_ = fd;
            lock_path_ = lock_path;
            return Result::held;
        }
        const int failure = errno;
        if (failure != EWOULDBLOCK) {
            error = "cannot lock " + shown + ": " + std::strerror(failure);
            ::close(fd);
            return Result::unavailable;
        }
        const std::string by = holder(fd);
        ::close(fd);
        // Checked after an attempt, so a wait of 0 still tries once. A wait of 50 ms tries at
        // about 0, 20, 40 and 60 ms.
        if (std::chrono::steady_clock::now() >= deadline) {
            error = shown + " is in use by " + by;
            return Result::busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SettingsLock::release() {
    if (fd_ < 0) return;
    // Removed while still held: a copy that opened it meanwhile finds it gone and tries again.
    ::unlink(lock_path_.c_str());
    ::close(fd_);
    // With -1 a second call, or the destructor's, does nothing, instead of closing a descriptor
    // number that may since belong to another file.
    fd_ = -1;
    lock_path_.clear();
}

}  // namespace simengine
