#include "cpu/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace cpu {

std::string program_file(const std::string& name) {
    struct stat st {};
    if (name.empty() || name.find('/') != std::string::npos || ::stat(name.c_str(), &st) == 0) {
        return name;
    }
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = '\0';
    const std::filesystem::path installed =
        std::filesystem::path(self).parent_path() / TAPIKEYER_PROGRAMS_FROM_BIN / name;
    return ::stat(installed.c_str(), &st) == 0 ? installed.lexically_normal().string() : name;
}

}  // namespace cpu
