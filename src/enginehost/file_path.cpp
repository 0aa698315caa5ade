/*
 * Splits and joins paths as plain text, and makes the few system calls on them. The text functions
 * never look at the disk, so a path need not exist for them. create_folders() uses both halves: it
 * climbs with parent() and name() until status() stops it, then makes the missing folders on the
 * way back down. A failed system call comes back as an errno value, as false with errno set, or as
 * an empty list.
 */
#include "enginehost/file_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace enginehost::file_path {
namespace {

bool all_separators(std::string_view path) {
    return !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
}

// What stat() says of `path`: 0, or the errno; `folder` when it is one.
int status(const std::string& path, bool& folder) {
    struct stat st {};
    folder = false;
    if (::stat(path.c_str(), &st) != 0) return errno;
    folder = S_ISDIR(st.st_mode);
    return 0;
}

// Missing, as std::filesystem takes it: a part of the way is no folder, too.
bool not_found(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

std::string parent(std::string_view path) {
    if (path.empty() || all_separators(path)) return std::string(path);
    size_t end = path.size();
    if (path.back() != '/') {
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) return {};
        end = slash + 1;
    }
    // The separators between it and the last part go, but a root's.
    while (end > 0 && path[end - 1] == '/') --end;
    // For "a//b" the last separator is at 2, so `end` starts at 3 and falls to 1, giving "a"; for
    // "/a" it falls from 1 to 0, which here can only mean the root.
    return end == 0 ? std::string("/") : std::string(path.substr(0, end));
}

std::string folder(std::string_view path) {
    std::string out = parent(path);
    if (out.empty()) out.push_back('.');  // not = ".": GCC 12 at -O3 warns of an overlap
    return out;
}

std::string_view name(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string joined(std::string_view folder, std::string_view tail) {
    if (folder.empty() || (!tail.empty() && tail.front() == '/')) return std::string(tail);
    std::string out(folder);
    if (out.back() != '/') out += '/';
    out += tail;
    return out;
}

bool read_link(const std::string& path, std::string& target) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    // readlink() cuts a long target short without an error, so only a result smaller than the
    // buffer is surely whole. Hence one byte more than lstat() reported: a 10-byte target gets 11.
    // A reported size of 0 starts at 128 and doubles as needed.
    std::string buffer(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 128, '\0');
    for (;;) {
        const ssize_t got = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (got < 0) return false;
        if (static_cast<size_t>(got) < buffer.size()) {
            buffer.resize(static_cast<size_t>(got));
            target = std::move(buffer);
            return true;
        }
        if (buffer.size() > 4096) {
            errno = ENAMETOOLONG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

int create_folders(const std::string& folder) {
    if (folder.empty()) return EINVAL;
    bool is_folder = false;
    int error = status(folder, is_folder);
    if (is_folder) return 0;
    if (error != 0 && !not_found(error)) return error;
    if (error == 0) return ENOTDIR;
    // The missing ones, deepest first; up to the first that is there.
    std::vector<std::string> missing;
    std::string at = folder;
    if (!all_separators(at) && at.back() == '/') at = parent(at);
    for (;;) {
        const std::string_view last = name(at);
        // These parts are climbed past, not made: with nothing there yet, "a/./b" leaves "a/./b"
        // and "a" in the list, and "a/." is skipped.
        if (last == "." || last == "..") {
            at = parent(at);
        } else {
            missing.push_back(at);
            if (missing.size() > 1000) return ENAMETOOLONG;
            at = parent(missing.back());
        }
        if (at.empty()) break;
        error = status(at, is_folder);
        if (error == 0 && !is_folder) return ENOTDIR;
        if (error == EOVERFLOW) return error;
        // An error such as EACCES also ends the climb; mkdir() below then tells whether it
        // matters.
        if (!not_found(error)) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) continue;
        const int failure = errno;
        // Another process may have made the folder since the climb, so EEXIST is a failure only
        // when what is there is no folder.
        if (failure != EEXIST || status(*it, is_folder) != 0 || !is_folder) return failure;
    }
    return 0;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace enginehost::file_path
