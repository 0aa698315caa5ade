/*
 * Looks a name up as given first, then beside the running executable, and hands the name back
 * unchanged when no step finds a file.
 */
#include "cpu/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string_view>
#include <vector>

namespace cpu {
namespace {

// An absolute path with "." and "name/.." taken out and one separator between its parts.
std::string normal_absolute(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part == "..") {
            // A ".." with nothing before it is dropped, as the root is its own parent; "/a/b/../c"
            // gives "/a/c".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // Without this, npos + 1 wraps to 0, nothing is removed and the loop never ends.
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (const std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::string program_file(const std::string& name) {
    struct stat st {};
    if (name.empty() || name.find('/') != std::string::npos || ::stat(name.c_str(), &st) == 0) {
        return name;
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || self[0] != '/') return name;
    // readlink writes no closing null, so the length has to come from n.
    const std::string_view exe(self, static_cast<size_t>(n));
    // The leading slash checked above means rfind finds one.
    const std::string installed =
        std::string(exe.substr(0, exe.rfind('/') + 1)) + TAPIKEYER_PROGRAMS_FROM_BIN + "/" + name;
    return ::stat(installed.c_str(), &st) == 0 ? normal_absolute(installed) : name;
}

}  // namespace cpu
