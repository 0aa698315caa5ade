#include "enginehost/settings_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "enginehost/file_path.h"
#include "enginehost/printable.h"
#include "enginehost/settings_file.h"

namespace enginehost {
namespace {

namespace fp = file_path;

constexpr std::string_view signature = "tapikeyer settings lock\n";

// Always the same length, so that a new holder writes its id over the old one in place and a
// reader never finds the file short of its first line.
std::string lock_text() {
    char id[16];
    std::snprintf(id, sizeof id, "%10ld\n", static_cast<long>(::getpid()));
    return std::string(signature) + id;
}

bool same_file(int fd, const char* path) {
    struct stat open_one {
    }, named{};
    return ::fstat(fd, &open_one) == 0 && ::stat(path, &named) == 0 &&
           open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

// The locks this process holds, where a signal handler and an exit can find them.
struct HeldSlot {
    std::atomic<int> fd{-1};  // -2 while being filled
    char path[PATH_MAX];
    int made_folders;
};
HeldSlot held_slots[8];

void note_held(int fd, const std::string& path, int made_folders) {
    if (path.size() >= PATH_MAX) return;
    for (HeldSlot& slot : held_slots) {
        int free_slot = -1;
        if (!slot.fd.compare_exchange_strong(free_slot, -2)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.made_folders = made_folders;
        slot.fd.store(fd);
        return;
    }
}

// The folders above `path` that a take made, deepest first, while they are empty;
// async-signal-safe. `path` is changed.
void remove_made_folders(char* path, int made) {
    for (int i = 0; i < made; ++i) {
        char* slash = std::strrchr(path, '/');
        if (slash == nullptr || slash == path) return;
        *slash = '\0';
        if (::rmdir(path) != 0) return;
    }
}

// The locks this process holds, for a save to find its own.
std::mutex taken_mutex;
std::vector<SettingsLock*> taken;

void forget_held(int fd) {
    for (HeldSlot& slot : held_slots) {
        int ours = fd;
        if (slot.fd.compare_exchange_strong(ours, -1)) return;
    }
}

// A process that ends by std::exit (the front end's end of the program) runs no destructor
// of main's.
void release_at_exit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(SettingsLock::release_all_now); });
}

// A file's first line without its line end; empty where it cannot be read.
std::string first_line(const std::string& path) {
    std::string line;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return line;
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const std::string_view part(buffer, static_cast<size_t>(got));
        const size_t end = part.find('\n');
        line += part.substr(0, end);
        if (end != std::string_view::npos) break;
    }
    ::close(fd);
    return line;
}

// "process 1234 (tapikeyer)", from the id the holder wrote and the kernel's name for it.
std::string holder(int fd) {
    char text[64] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    const size_t skip = signature.size();
    const long pid = got > static_cast<ssize_t>(skip) ? std::strtol(text + skip, nullptr, 10) : 0;
    if (pid <= 0) return "another process";
    std::string out = "process " + std::to_string(pid);
    if (const std::string name = first_line("/proc/" + std::to_string(pid) + "/comm");
        !name.empty()) {
        out += " (" + printable(name) + ")";
    }
    return out;
}

// Why what is at the lock's name is none of ours to lock, write or remove; empty when it is a
// lock file (the first line is ours: a holder only ever writes its id after it).
std::string foreign(int fd, bool& empty) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    empty = st.st_size == 0;
    char text[signature.size()];
    if (::pread(fd, text, sizeof text, 0) != static_cast<ssize_t>(sizeof text) ||
        std::string_view(text, sizeof text) != signature) {
        return "is not a lock file of tapikeyer's";
    }
    return "";
}

// held_empty: an empty file another process holds a lock on, as one does whose disk took
// no line (it is in use, even if not by a lock of ours that can be read).
enum class Opened { file, held_empty, missing, refused };

// The lock file already there. Neither a link nor a FIFO is followed or waited on.
Opened open_existing(const std::string& lock_path, int& fd, std::string& why) {
    struct stat st {};
    if (::lstat(lock_path.c_str(), &st) != 0) {
        if (errno == ENOENT) return Opened::missing;
        why = std::strerror(errno);
        return Opened::refused;
    }
    if (S_ISLNK(st.st_mode)) {
        why = "is a symbolic link";
        return Opened::refused;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "is a folder";
        return Opened::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "is not a regular file";
        return Opened::refused;
    }
    fd = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return Opened::missing;  // let go meanwhile
        why = std::strerror(errno);
        return Opened::refused;
    }
    bool empty = false;
    why = foreign(fd, empty);
    if (why.empty()) return Opened::file;
    if (empty && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return Opened::held_empty;
    }
    ::close(fd);
    fd = -1;
    return Opened::refused;
}

// A new lock file, written whole and locked under a name of its own, then moved to the lock's
// name only while that is free: the name never shows half a lock and never replaces a file.
// -1 with errno set (EEXIST: another made one first; ENOENT: another's clean-up took the
// new one, as one a kill left, before it was locked).
int create_lock(const std::string& lock_path) {
    std::string temporary = lock_path + "-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // Locked at once, so that another taker's clean-up tells it from one a kill cut short;
    // only such a cleaner holds it, and only for a moment.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Should the line not fit (a full disk, a file size limit) the lock is held all the same;
    // only its holder goes unnamed.
    const std::string text = lock_text();
    [[maybe_unused]] const bool readable = ::fchmod(fd, 0644 & ~mask) == 0;
    [[maybe_unused]] const ssize_t told = ::write(fd, text.data(), text.size());
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, lock_path.c_str(), RENAME_NOREPLACE) ==
        0) {
        return fd;
    }
    int failure = errno;
    // A file system that cannot rename without replacing may still link.
    if (failure == EINVAL || failure == ENOSYS) {
        if (::link(temporary.c_str(), lock_path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return fd;
        }
        failure = errno;
    }
    ::unlink(temporary.c_str());
    ::close(fd);
    errno = failure;
    return -1;
}

// The lock files a taker killed before it moved one to the lock's name left under their own:
// this user's, and locked by nobody (a taker locks its own at once).
void remove_stale_lock_temporaries(const std::string& lock_path) {
    const std::string prefix = std::string(fp::name(lock_path)) + "-";
    const std::string folder = fp::folder(lock_path);
    for (const std::string& name : fp::folder_entries(folder)) {
        if (name.size() != prefix.size() + 6 || name.rfind(prefix, 0) != 0) continue;
        const std::string entry = fp::joined(folder, name);
        const int fd =
            ::open(entry.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, entry.c_str())) {
            ::unlink(entry.c_str());
        }
        ::close(fd);
    }
}

// The settings file itself is locked too while it is there: should the lock file be removed
// during the run, another copy still finds the file held. False when another holds it;
// `fd` is -1 where there is no file of its own to lock.
bool guard_file(const std::string& target, int& fd) {
    fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fd = -1;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    fd = -1;
    return !held;
}

// Makes `folder` and those above it that are missing; how many it made, or -1 with `error`.
int make_folders(const std::string& folder, std::string& error) {
    std::vector<std::string> missing;
    for (std::string at = folder; !at.empty(); at = fp::parent(at)) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) break;
        missing.push_back(at);
        if (at == fp::parent(at)) break;
    }
    int made = 0;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) {
            ++made;
        } else if (errno != EEXIST) {
            error = "cannot create folder " + printable(folder, 0) + ": " + std::strerror(errno);
            return -1;
        }
    }
    return made;
}

}  // namespace

std::string SettingsLock::lock_path_for(const std::string& target) {
    std::string name = ".";
    name += fp::name(target);
    name += ".tapikeyer-lock";
    return fp::joined(fp::parent(target), name);
}

SettingsLock::Result SettingsLock::take(const std::string& path, int wait_ms, std::string& error) {
    release();
    std::string target = path;
    if (!follow_settings_links(target, error)) return Result::unavailable;
    const std::string lock_path = lock_path_for(target);
    const std::string shown = printable(target, 0);
    const auto unavailable = [&](const std::string& why) {
        error = why;
        refuse_saves(target, error);
        return Result::unavailable;
    };
    const std::string folder = fp::parent(target);
    int made = 0;
    if (!folder.empty()) {
        std::string why;
        made = make_folders(folder, why);
        if (made < 0) return unavailable(why);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (int cleaned_up = 0;;) {
        int fd = -1;
        std::string why;
        switch (open_existing(lock_path, fd, why)) {
            case Opened::refused:
                return unavailable("cannot lock " + shown + ": " + printable(lock_path, 0) +
                                   (why.rfind("is ", 0) == 0 ? " " : ": ") + why);
            case Opened::missing:
                fd = create_lock(lock_path);
                if (fd < 0 && errno == EEXIST) continue;
                // Another taker's clean-up took the new file, or a holder that let go took
                // the folder it had made with it.
                if (fd < 0 && errno == ENOENT && ++cleaned_up < 100) {
                    std::string ignored;
                    if (!folder.empty()) made += std::max(0, make_folders(folder, ignored));
                    continue;
                }
                if (fd < 0) {
                    return unavailable("cannot lock " + shown + ": " + printable(lock_path, 0) +
                                       ": " + std::strerror(errno));
                }
                break;
            case Opened::file:
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    // Let go and removed between our open and our lock: try again.
                    if (!same_file(fd, lock_path.c_str())) {
                        ::close(fd);
                        continue;
                    }
                    // A lock file whose holder died: ours now, its id in place of the other's.
                    // Should this fail the lock is held all the same; only its holder goes
                    // unnamed.
                    const std::string text = lock_text();
                    [[maybe_unused]] const ssize_t told = ::pwrite(fd, text.data(), text.size(), 0);
                    break;
                }
                if (const int failure = errno; failure != EWOULDBLOCK) {
                    ::close(fd);
                    return unavailable("cannot lock " + shown + ": " + std::strerror(failure));
                }
                [[fallthrough]];
            case Opened::held_empty: {
                const std::string by = holder(fd);
                ::close(fd);
                if (std::chrono::steady_clock::now() >= deadline) {
                    error = shown + " is in use by " + by;
                    if (made > 0) {
                        std::string deepest = lock_path;
                        remove_made_folders(deepest.data(), made);
                    }
                    return Result::busy;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
        }
        int guard = -1;
        if (!guard_file(target, guard)) {
            // Its holder's lock file was removed, but the holder is there: it holds the file.
            if (same_file(fd, lock_path.c_str())) ::unlink(lock_path.c_str());
            ::close(fd);
            if (std::chrono::steady_clock::now() >= deadline) {
                error = shown + " is in use by another process, whose lock " +
                        printable(lock_path, 0) + " was removed";
                if (made > 0) {
                    std::string deepest = lock_path;
                    remove_made_folders(deepest.data(), made);
                }
                return Result::busy;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        fd_ = fd;
        file_fd_ = guard;
        lock_path_ = lock_path;
        made_folders_ = made;
        note_held(fd, lock_path, made);
        {
            const std::lock_guard<std::mutex> hold(taken_mutex);
            taken.push_back(this);
        }
        release_at_exit();
        refuse_saves(target, "");
        remove_stale_temporaries(target);
        remove_stale_lock_temporaries(lock_path);
        return Result::held;
    }
}

void SettingsLock::release() {
    if (fd_ < 0) return;
    {
        const std::lock_guard<std::mutex> hold(taken_mutex);
        std::erase(taken, this);
    }
    forget_held(fd_);
    // Removed while still held: a copy that opened it meanwhile finds it gone and tries again.
    // Not if another file took its name meanwhile.
    if (same_file(fd_, lock_path_.c_str())) ::unlink(lock_path_.c_str());
    ::close(fd_);
    if (file_fd_ >= 0) ::close(file_fd_);
    file_fd_ = -1;
    remove_made_folders(lock_path_.data(), made_folders_);
    fd_ = -1;
    made_folders_ = 0;
    lock_path_.clear();
}

bool SettingsLock::restore(std::string& error) {
    if (same_file(fd_, lock_path_.c_str())) return true;
    const std::string shown = printable(lock_path_, 0);
    int fd = -1;
    std::string why;
    switch (open_existing(lock_path_, fd, why)) {
        case Opened::missing:
            fd = create_lock(lock_path_);
            if (fd >= 0) break;
            if (errno == EEXIST) return restore(error);
            error = "the lock " + shown + " was removed during the run and cannot be made again: " +
                    std::strerror(errno) + "; not saved";
            return false;
        case Opened::refused:
            error = "the lock " + shown + " was replaced during the run by what " +
                    (why.rfind("is ", 0) == 0 ? why : "is no lock: " + why) + "; not saved";
            return false;
        case Opened::file:
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                const std::string text = lock_text();
                [[maybe_unused]] const ssize_t told = ::pwrite(fd, text.data(), text.size(), 0);
                break;
            }
            [[fallthrough]];
        case Opened::held_empty:
            error = "the lock " + shown + " was removed during the run, and " + holder(fd) +
                    " holds the file now; not saved, so as not to undo its saves";
            ::close(fd);
            return false;
    }
    forget_held(fd_);
    ::close(fd_);
    fd_ = fd;
    note_held(fd_, lock_path_, made_folders_);
    return true;
}

bool SettingsLock::before_save(const std::string& target, std::string& error) {
    const std::string lock_path = lock_path_for(target);
    const std::lock_guard<std::mutex> hold(taken_mutex);
    for (SettingsLock* lock : taken) {
        if (lock->lock_path_ == lock_path) return lock->restore(error);
    }
    return true;
}

void SettingsLock::after_save(const std::string& target) {
    const std::string lock_path = lock_path_for(target);
    const std::lock_guard<std::mutex> hold(taken_mutex);
    for (SettingsLock* lock : taken) {
        if (lock->lock_path_ != lock_path) continue;
        int guard = -1;
        if (guard_file(target, guard) && guard >= 0) {
            if (lock->file_fd_ >= 0) ::close(lock->file_fd_);
            lock->file_fd_ = guard;
        }
        return;
    }
}

void SettingsLock::release_all_now() {
    for (HeldSlot& slot : held_slots) {
        const int fd = slot.fd.load();
        if (fd >= 0 && same_file(fd, slot.path)) {
            ::unlink(slot.path);
            char path[PATH_MAX];
            std::memcpy(path, slot.path, sizeof path);
            remove_made_folders(path, slot.made_folders);
        }
    }
}

}  // namespace enginehost
