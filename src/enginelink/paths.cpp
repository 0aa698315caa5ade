/*
 * Turns the environment, the user's number and the text of a path into a folder, a socket name and
 * a log name. runtime_folder picks the folder, makes it, then has folder_fault look at what really
 * stands there, so one that already existed meets the same checks as a new one. socket_name works
 * on path text alone, through absolute_path, and opens no file. Nothing is kept between calls, so
 * a change of environment or current folder can change the results.
 */
#include "enginelink/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace enginelink {
namespace {

std::string octal(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: a folder's 040755 becomes "0755".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What is wrong with `folder` for a link only the user may reach; empty when nothing is.
std::string folder_fault(const std::string& folder) {
    struct stat st {};
    // lstat looks at a link itself; stat would follow it, and the link test below could not
    // succeed.
    if (lstat(folder.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link, not a folder of the user's own";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != getuid()) {
        return "it belongs to user " + std::to_string(st.st_uid) + ", not to this user (" +
               std::to_string(getuid()) + ")";
    }
    if ((st.st_mode & 077) != 0) {
        return "others may open it (mode " + octal(st.st_mode) + "); make it 0700 (chmod 700)";
    }
    return {};
}

}  // namespace

bool runtime_folder(std::string& folder, std::string& error) {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) + "/" : "/tmp/";
    folder = base + (xdg != nullptr && xdg[0] == '/' ? std::string("tapikeyer")
                                                     : "tapikeyer-" + std::to_string(getuid()));
    // Anything already there under this name passes here, since folder_fault judges it next.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot make the engine's folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (const std::string why = folder_fault(folder); !why.empty()) {
        error = "the engine's folder " + folder + " cannot be used: " + why;
        return false;
    }
    return true;
}

std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    // With a null buffer getcwd allocates the text itself, hence the free below.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return path;
    std::string out = std::string(cwd) + "/" + path;
    std::free(cwd);
    return out;
}

std::string socket_name(const std::string& state_path, const std::string& default_state_path) {
    const std::string path = absolute_path(state_path);
    // The comparison is of text: "/a/./b" and "/a/b" count as two files, and so get different
    // names.
    if (path == absolute_path(default_state_path)) return "engine";
    // FNV-1a: a name that stays the same for the file, short enough for a socket's path.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : path) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    char name[32];
    std::snprintf(name, sizeof name, "engine-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

std::string log_name(const std::string& socket) {
    return socket + ".log";
}

}  // namespace enginelink
