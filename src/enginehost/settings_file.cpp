#include "enginehost/settings_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "enginehost/file_path.h"
#include "enginehost/printable.h"
#include "enginehost/settings_lock.h"

namespace enginehost {
namespace {

namespace fp = file_path;

// What saves before this comment wrote at the top; rewritten like it.
constexpr std::string_view old_header = "# TapiKEYER simulated engine settings";

std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string system_error(int error_number) {
    return std::strerror(error_number);
}

std::string shown(const std::string& path) {
    return printable(path, 0);
}

// Where anyone may make a link (a sticky folder everyone may write, /tmp), a link is taken
// only from its user or the folder's owner: as the kernel's protected_symlinks rule, which
// never acts since the program reads links itself and renames over what they lead to.
std::string foreign_link(const std::string& link, const struct stat& st) {
    const std::string folder = fp::folder(link);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return "";
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return "";
    if (st.st_uid == ::geteuid() || st.st_uid == dir.st_uid) return "";
    const passwd* owner = ::getpwuid(st.st_uid);
    const std::string user =
        owner != nullptr ? printable(owner->pw_name) + " (" + std::to_string(st.st_uid) + ")"
                         : std::to_string(st.st_uid);
    return "it belongs to user " + user + " in " + shown(folder) +
           ", a sticky folder anyone may write, where a link is followed only when it is yours "
           "or the folder owner's";
}

// The file a link leads to, through any number of links, so that a save replaces the file
// and keeps the link.
bool follow_links(std::string& path, std::string& error) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        if (const std::string why = foreign_link(path, st); !why.empty()) {
            error = "cannot follow the link " + shown(path) + ": " + why;
            return false;
        }
        std::string next;
        if (!fp::read_link(path, next)) {
            error = "cannot follow the link " + shown(path) + ": " + system_error(errno);
            return false;
        }
        path = fp::joined(fp::parent(path), next);
    }
    error = "cannot follow the link " + shown(path) + ": " + system_error(ELOOP);
    return false;
}

constexpr std::string_view temporary_mark = ".tapikeyer-save-";
constexpr size_t temporary_unique = 6;  // mkostemp's XXXXXX

// ".NAME.tapikeyer-save-": a name no file of the user's has, so that what a save cut short
// left can be told from anything else beside the file.
std::string temporary_prefix(const std::string& target) {
    // Appended, not "." + name: GCC 12 at -O3 takes that for an overlapping copy (-Wrestrict).
    std::string hidden = ".";
    hidden += fp::name(target);
    hidden += temporary_mark;
    return hidden;
}

// A new file of its own beside `target`, named after it: concurrent savers never share one.
// Not readable by others before its mode is set.
int create_temporary(const std::string& target, std::string& temporary, std::string& error) {
    std::string name = fp::joined(fp::parent(target), temporary_prefix(target));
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
bool write_synced(int fd, const std::string& path, std::string_view text,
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

std::string refusal(const std::string& target) {
    const std::lock_guard<std::mutex> hold(refused_mutex);
    const auto found = refused.find(target);
    return found == refused.end() ? "" : found->second;
}

// So that the rename itself survives a crash.
void sync_folder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The whole of a file, read through links as the kernel follows them.
bool read_whole(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = system_error(errno);
        return false;
    }
    text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = system_error(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

// The lines of a file's text, without their line ends.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// The settings a file's text holds, built-in values where a line cannot be taken; each such
// line is told in `problems`, one a line.
Settings parse_settings(std::string_view text, const std::string& file, std::string& problems) {
    Settings loaded;
    int number = 0;
    for_each_line(text, [&](std::string_view raw) {
        ++number;
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') return;
        std::string why;
        std::string_view name;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            why = "expected 'name = value', found '" + printable(line) + "'; the line is left out";
        } else if (name = trim(line.substr(0, equals)); !is_setting(name)) {
            why = "unknown setting '" + printable(name) + "'; the line is left out";
        } else if (!set_setting(loaded, name, trim(line.substr(equals + 1)), why) ||
                   !in_form_range(loaded, name, why)) {
            reset_setting(loaded, name);
            why += "; the built-in " + printable(setting_value_text(loaded, name)) + " is used";
        }
        if (why.empty()) return;
        if (!problems.empty()) problems += '\n';
        problems += file + ":" + std::to_string(number) + ": " + why;
    });
    return loaded;
}

// What this process last read from a settings file or wrote to it, by the file a save
// replaces: a save finds out from it whether something else changed the file meanwhile.
struct Seen {
    std::optional<std::string> text;  // none: there was no file
    // Another's text found there by a save, the saves refused since, and what they said.
    std::optional<std::string> changed;
    int refusals = 0;
    std::string changed_message;
};
std::mutex seen_mutex;
std::map<std::string, Seen> seen;

void note_seen(const std::string& path, std::optional<std::string> text) {
    std::string target = path;
    std::string ignored;
    if (!follow_links(target, ignored)) return;
    const std::lock_guard<std::mutex> hold(seen_mutex);
    seen[target] = Seen{std::move(text), std::nullopt, 0, ""};
}

bool is_comment_line(std::string_view line) {
    const std::string_view text = trim(line);
    return text.empty() || text.front() == '#';
}

// The user's file with the values of `settings` written into the lines that hold them and
// its own comments and blank lines where they were; the comment saves write is put at the
// top afresh, lines no setting can be read from are left out (a file that had them is kept
// as FILE.unreadable first) and settings the file did not hold follow at its end.
std::string merged_text(std::string_view old, const Settings& settings) {
    const std::string_view comment = settings_file_comment();
    const std::string_view body = comment.substr(0, comment.size() - 1);  // its last line end
    const std::string_view first = body.substr(0, body.find('\n'));
    const std::string_view last = body.substr(body.rfind('\n') + 1);
    // The comment an earlier save wrote, down to its last line; older saves wrote one line.
    if (const std::string_view top = trim(old.substr(0, old.find('\n')));
        top == first || top == old_header) {
        const auto next = [&](size_t at) {
            const size_t end = old.find('\n', at);
            return end == std::string_view::npos ? old.size() : end + 1;
        };
        size_t end = next(0);
        for (size_t at = end; top == first && at < old.size(); at = next(at)) {
            const std::string_view line = trim(old.substr(at, old.find('\n', at) - at));
            if (line.empty() || line.front() != '#') break;
            if (line == last) {
                end = next(at);
                break;
            }
        }
        old.remove_prefix(end);
    }
    std::string out(comment);
    const std::string values = settings_text(settings);
    std::vector<std::string_view> names;
    for_each_line(values, [&](std::string_view line) {
        names.push_back(trim(line.substr(0, line.find('='))));
    });
    std::vector<bool> done(names.size(), false);
    for_each_line(old, [&](std::string_view raw) {
        const std::string_view line = raw.ends_with('\r') ? raw.substr(0, raw.size() - 1) : raw;
        if (is_comment_line(line)) {
            out += line;
            out += '\n';
            return;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        const std::string_view name = trim(line.substr(0, equals));
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name) continue;
            // A later line of the same name would win when the file is read: one is enough.
            if (!done[i]) {
                out += name;
                out += " = ";
                out += setting_value_text(settings, name);
                out += '\n';
                done[i] = true;
            }
            return;
        }
    });
    for (size_t i = 0; i < names.size(); ++i) {
        if (done[i]) continue;
        out += names[i];
        out += " = ";
        out += setting_value_text(settings, names[i]);
        out += '\n';
    }
    return out;
}

std::mutex save_mutex;

// A keep_unreadable_file on the file itself, links already followed.
bool keep_copy(const std::string& target, std::string& kept, std::string& error);

// False, with a message, for a file something else changed since this process last read or
// wrote it: the change is said before a save writes over it. The save the form asks again at
// once (ENG_SAVE_RETRY) is refused too; the next one writes over the changed file, with its
// comments kept. A change that cannot be read is kept as FILE.unreadable when it is told.
bool changed_file_told(const std::string& target, const std::optional<std::string>& now,
                       std::string& error) {
    const std::lock_guard<std::mutex> hold(seen_mutex);
    const auto found = seen.find(target);
    // Unknown to this process, or gone since: nothing of anyone's is written over.
    if (found == seen.end() || !now || found->second.text == now) return true;
    Seen& s = found->second;
    if (s.changed != now) {
        s.changed = now;
        s.refusals = 0;
    }
    if (s.refusals >= 2) return true;
    if (s.refusals++ > 0) {
        error = s.changed_message;
        return false;
    }
    error = shown(target) +
            " was changed since it was read (by an editor or another program): not saved over "
            "it; save again to write these settings over it";
    std::string problems;
    parse_settings(*now, shown(target), problems);
    if (!problems.empty()) {
        std::string kept, why;
        if (keep_copy(target, kept, why)) {
            error += ". It cannot be read (" + problems.substr(0, problems.find('\n')) +
                     ") and is kept as " + shown(kept);
        } else {
            error += ". It cannot be read, and " + why;
        }
    }
    s.changed_message = error;
    return false;
}

}  // namespace

LoadResult load_settings_file(const std::string& path, Settings& settings, std::string& error) {
    const std::string file = shown(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            note_seen(path, std::nullopt);
            return LoadResult::missing;
        }
        error = "cannot read settings file " + file + ": " + system_error(errno);
        return LoadResult::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read settings file " + file + ": not a regular file";
        return LoadResult::failed;
    }
    std::string text;
    if (!read_whole(path, text, error)) {
        error = "cannot read settings file " + file + ": " + error;
        return LoadResult::failed;
    }
    note_seen(path, text);
    std::string problems;
    settings = parse_settings(text, file, problems);
    if (problems.empty()) return LoadResult::loaded;
    error = std::move(problems);
    return LoadResult::in_part;
}

bool save_settings_file(const std::string& path, const Settings& settings, std::string& error) {
    std::string target = path;
    if (!follow_links(target, error)) return false;
    if (std::string why = refusal(target); !why.empty()) {
        error = std::move(why);
        return false;
    }
    // One save of a file at a time in this process: each finds the file as the last left it.
    const std::lock_guard<std::mutex> one_save(save_mutex);
    const std::string folder = fp::parent(target);
    if (!folder.empty()) {
        if (const int failure = fp::create_folders(folder); failure != 0) {
            error = "cannot create folder " + shown(folder) + ": " + system_error(failure);
            return false;
        }
    }
    if (!SettingsLock::before_save(target, error)) return false;
    std::optional<struct stat> old;
    std::string old_text;
    std::optional<std::string> now;
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0) {
        old = st;
        std::string ignored;
        if (S_ISREG(st.st_mode) && read_whole(target, old_text, ignored)) now = old_text;
    }
    if (!changed_file_told(target, now, error)) return false;
    std::string temporary;
    const int fd = create_temporary(target, temporary, error);
    if (fd < 0) return false;
    const std::string text = merged_text(old_text, settings);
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
    note_seen(target, text);
    SettingsLock::after_save(target);
    return true;
}

bool keep_unreadable_file(const std::string& path, std::string& kept, std::string& error) {
    kept.clear();
    std::string target = path;
    if (!follow_links(target, error)) return false;
    if (std::string why = refusal(target); !why.empty()) {
        error = std::move(why);
        return false;
    }
    return keep_copy(target, kept, error);
}

namespace {

bool keep_copy(const std::string& target, std::string& kept, std::string& error) {
    kept.clear();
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
    std::string copy;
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
    kept = copy;
    return true;
}

}  // namespace

bool follow_settings_links(std::string& path, std::string& error) {
    std::string target = path;
    if (!follow_links(target, error)) return false;
    path = std::move(target);
    return true;
}

void refuse_saves(const std::string& path, const std::string& why) {
    std::string target = path;
    std::string ignored;
    if (!follow_links(target, ignored)) return;
    const std::lock_guard<std::mutex> hold(refused_mutex);
    if (why.empty()) {
        refused.erase(target);
    } else {
        refused[target] = why;
    }
}

void remove_stale_temporaries(const std::string& path) {
    const std::string prefix = temporary_prefix(path);
    const std::string folder = fp::folder(path);
    for (const std::string& name : fp::folder_entries(folder)) {
        if (name.size() != prefix.size() + temporary_unique || name.rfind(prefix, 0) != 0) {
            continue;
        }
        // Only a file this user made: a link or another's file of that name stays.
        const std::string entry = fp::joined(folder, name);
        struct stat st {};
        if (::lstat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            ::unlink(entry.c_str());
        }
    }
}

}  // namespace enginehost
