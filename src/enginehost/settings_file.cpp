#include "enginehost/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "enginehost/printable.h"

namespace enginehost {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view header = "# TapiKEYER simulated engine settings\n";

std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string system_error(int error_number) {
    return std::strerror(error_number);
}

std::string shown(const fs::path& path) {
    return printable(path.string(), 0);
}

// The file a link leads to, through any number of links, so that a save replaces the file
// and keeps the link.
bool follow_links(fs::path& path, std::string& error) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::error_code ec;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            error = "cannot follow the link " + shown(path) + ": " + ec.message();
            return false;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    error = "cannot follow the link " + shown(path) + ": " + system_error(ELOOP);
    return false;
}

constexpr std::string_view temporary_mark = ".tapikeyer-save-";
constexpr size_t temporary_unique = 6;  // mkostemp's XXXXXX

// ".NAME.tapikeyer-save-": a name no file of the user's has, so that what a save cut short
// left can be told from anything else beside the file.
std::string temporary_prefix(const fs::path& target) {
    // Appended, not "." + name: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
    std::string hidden = ".";
    hidden += target.filename().string();
    hidden += temporary_mark;
    return hidden;
}

// A new file of its own beside `target`, named after it: concurrent savers never share one.
// Not readable by others before its mode is set.
int create_temporary(const fs::path& target, fs::path& temporary, std::string& error) {
    std::string name = (target.parent_path() / temporary_prefix(target)).string();
    name.append(temporary_unique, 'X');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error =
            "cannot create a temporary file beside " + shown(target) + ": " + system_error(errno);
        return -1;
    }
    temporary = name;
    return fd;
}

// Writes all of `text` to the new file and waits until it is on the disk; messages name the
// file it is to become, `path`, since the temporary's name means nothing to a user. The file
// replaces `old` when there is one: it takes its mode and, where the process may, its owner and
// group; else it gets the mode a new file would.
bool write_synced(int fd, const fs::path& path, std::string_view text,
                  const std::optional<struct stat>& old, std::string& error) {
    bool ok = true;
    mode_t mode = 0;
    if (old) {
        if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
            [[maybe_unused]] const int group_only =
                ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        }
        mode = old->st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0644 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) {
        error = "cannot set the mode of " + shown(path) + ": " + system_error(errno);
        ok = false;
    }
    while (ok && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + shown(path) + ": " + system_error(n < 0 ? errno : ENOSPC);
            ok = false;
            break;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    if (ok && ::fsync(fd) != 0) {
        error = "cannot flush " + shown(path) + ": " + system_error(errno);
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = "cannot close " + shown(path) + ": " + system_error(errno);
        ok = false;
    }
    return ok;
}

// Saves refused for the rest of the process, by the file they would replace.
std::mutex refused_mutex;
std::map<std::string, std::string> refused;

std::string refusal(const fs::path& target) {
    const std::lock_guard<std::mutex> hold(refused_mutex);
    const auto found = refused.find(target.string());
    return found == refused.end() ? "" : found->second;
}

// So that the rename itself survives a crash.
void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

LoadResult load_settings_file(const std::string& path, Settings& settings, std::string& error) {
    const std::string file = shown(path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return LoadResult::missing;
    if (ec) {
        error = "cannot read settings file " + file + ": " + ec.message();
        return LoadResult::failed;
    }
    if (status.type() != fs::file_type::regular) {
        error = "cannot read settings file " + file + ": not a regular file";
        return LoadResult::failed;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read settings file " + file + ": " + system_error(errno);
        return LoadResult::failed;
    }
    Settings loaded;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = file + ":" + std::to_string(number) + ": ";
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected 'name = value', found '" + printable(text) + "'";
            return LoadResult::failed;
        }
        const std::string_view name = trim(text.substr(0, equals));
        if (!is_setting(name)) {
            error = where + "unknown setting '" + printable(name) + "'";
            return LoadResult::failed;
        }
        std::string why;
        if (!set_setting(loaded, name, trim(text.substr(equals + 1)), why) ||
            !in_form_range(loaded, name, why)) {
            error = where + why;
            return LoadResult::failed;
        }
    }
    if (in.bad()) {
        error = "cannot read settings file " + file + ": " + system_error(errno);
        return LoadResult::failed;
    }
    settings = loaded;
    return LoadResult::loaded;
}

bool save_settings_file(const std::string& path, const Settings& settings, std::string& error) {
    fs::path target(path);
    if (!follow_links(target, error)) return false;
    if (std::string why = refusal(target); !why.empty()) {
        error = std::move(why);
        return false;
    }
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot create folder " + shown(folder) + ": " + ec.message();
            return false;
        }
    }
    std::optional<struct stat> old;
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0) old = st;
    fs::path temporary;
    const int fd = create_temporary(target, temporary, error);
    if (fd < 0) return false;
    const std::string text = std::string(header) + settings_text(settings);
    if (!write_synced(fd, target, text, old, error)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot rename " + shown(temporary) + " to " + shown(target) + ": " +
                system_error(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(folder);
    return true;
}

bool keep_unreadable_file(const std::string& path, std::string& kept, std::string& error) {
    kept.clear();
    fs::path target(path);
    if (!follow_links(target, error)) return false;
    if (std::string why = refusal(target); !why.empty()) {
        error = std::move(why);
        return false;
    }
    const int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0 && errno == ENOENT) return true;
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot keep a copy of " + shown(target) + ": " +
                (in < 0 ? system_error(errno) : std::string("not a regular file"));
        if (in >= 0) ::close(in);
        return false;
    }
    int out = -1;
    fs::path copy;
    for (int n = 1; n <= 100 && out < 0; ++n) {
        copy = target;
        copy += n == 1 ? ".unreadable" : ".unreadable-" + std::to_string(n);
        out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        error = "cannot keep a copy of " + shown(target) + " as " + shown(copy) + ": " +
                system_error(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        std::string_view left(buffer, static_cast<size_t>(got));
        while (ok && !left.empty()) {
            const ssize_t n = ::write(out, left.data(), left.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                ok = false;
                break;
            }
            left.remove_prefix(static_cast<size_t>(n));
        }
        if (!ok) break;
    }
    if (ok && ::fsync(out) != 0) ok = false;
    const int failure = errno;
    if (::close(out) != 0 && ok) ok = false;
    ::close(in);
    if (!ok) {
        error = "cannot keep a copy of " + shown(target) + " as " + shown(copy) + ": " +
                system_error(failure);
        ::unlink(copy.c_str());
        return false;
    }
    kept = copy.string();
    return true;
}

bool follow_settings_links(std::string& path, std::string& error) {
    fs::path target(path);
    if (!follow_links(target, error)) return false;
    path = target.string();
    return true;
}

void refuse_saves(const std::string& path, const std::string& why) {
    fs::path target(path);
    std::string ignored;
    if (!follow_links(target, ignored)) return;
    const std::lock_guard<std::mutex> hold(refused_mutex);
    if (why.empty()) {
        refused.erase(target.string());
    } else {
        refused[target.string()] = why;
    }
}

void remove_stale_temporaries(const std::string& path) {
    const fs::path target(path);
    const std::string prefix = temporary_prefix(target);
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + temporary_unique || name.rfind(prefix, 0) != 0) {
            continue;
        }
        // Only a file this user made: a link or another's file of that name stays.
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            ::unlink(it->path().c_str());
        }
    }
}

}  // namespace enginehost
