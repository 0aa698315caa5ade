/*
 * Reads a settings file into a Settings and replaces that file on a save, in such a way that a
 * failure leaves the old state standing. Loading parses into a copy of its own and hands it over
 * only after the last line was accepted. Saving writes a temporary neighbour, flushes it, renames
 * it over the target and then flushes the folder; that order keeps a half-written file from ever
 * bearing the real name. Failures come back as a message in `error`.
 */
#include "simengine/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace simengine {
namespace {

namespace fs = std::filesystem;

// The leading # makes the loader skip this line when it reads the file back.
constexpr std::string_view header = "# TapiKEYER simulated engine settings\n";

// Stripping \r lets files with CRLF line ends load. The result is a view into the caller's text
// and lives no longer than that.
std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

std::string system_error(int error_number) {
    return std::strerror(error_number);
}

// Writes all of `text` to a new file and waits until it is on the disk.
bool write_synced(const fs::path& path, std::string_view text, std::string& error) {
    // O_EXCL refuses a name that already exists, so the caller has to remove a leftover first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + system_error(errno);
        return false;
    }
    bool ok = true;
    while (ok && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            error = "cannot write " + path.string() + ": " + system_error(n < 0 ? errno : ENOSPC);
            ok = false;
            break;
        }
        // A write may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(n));
    }
    if (ok && ::fsync(fd) != 0) {
        error = "cannot flush " + path.string() + ": " + system_error(errno);
        ok = false;
    }
    // The descriptor is closed after a failure too, but the first error keeps its message.
    if (::close(fd) != 0 && ok) {
        error = "cannot close " + path.string() + ": " + system_error(errno);
        ok = false;
    }
    return ok;
}

// So that the rename itself survives a crash.
void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new file is in place, so a folder that cannot be opened does not fail the save.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

LoadResult load_settings_file(const std::string& path, Settings& settings, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before `ec`, which may be set for a missing file as well.
    if (status.type() == fs::file_type::not_found) return LoadResult::missing;
    if (ec) {
        error = "cannot read settings file " + path + ": " + ec.message();
        return LoadResult::failed;
    }
    if (status.type() != fs::file_type::regular) {
        error = "cannot read settings file " + path + ": not a regular file";
        return LoadResult::failed;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read settings file " + path + ": " + system_error(errno);
        return LoadResult::failed;
    }
    // Starts from the defaults, so a setting the file leaves out gets its default and not what the
    // caller's `settings` held.
    Settings loaded;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        // Only the first = divides the line, so a value may contain others.
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected 'name = value', found '" + std::string(text) + "'";
            return LoadResult::failed;
        }
        const std::string_view name = trim(text.substr(0, equals));
        // Has to come before set_setting, which requires a known name.
        if (!is_setting(name)) {
            error = where + "unknown setting '" + std::string(name) + "'";
            return LoadResult::failed;
        }
        std::string why;
        if (!set_setting(loaded, name, trim(text.substr(equals + 1)), why)) {
            error = where + why;
            return LoadResult::failed;
        }
    }
    // getline stops alike at the end and at a read error; without this test a partly read file
    // would count as loaded.
    if (in.bad()) {
        error = "cannot read settings file " + path + ": " + system_error(errno);
        return LoadResult::failed;
    }
    settings = loaded;
    return LoadResult::loaded;
}

bool save_settings_file(const std::string& path, const Settings& settings, std::string& error) {
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    // A bare file name has no parent, and there is no folder to make.
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot create folder " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    fs::path temporary = target;
    // Appended to the name, so "a/x.cfg" gives "a/x.cfg.tmp": the same folder, because rename
    // cannot cross file systems.
    temporary += ".tmp";
    // A temporary file left by an earlier crash is only a torn copy: replace it.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove " + temporary.string() + ": " + system_error(errno);
        return false;
    }
    const std::string text = std::string(header) + settings_text(settings);
    if (!write_synced(temporary, text, error)) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Replaces the target in one step, so a reader finds either the old file or the new one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = "cannot rename " + temporary.string() + " to " + path + ": " + system_error(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(folder);
    return true;
}

}  // namespace simengine
