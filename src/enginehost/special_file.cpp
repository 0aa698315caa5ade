/*
 * Sorts a path by the file mode that stat reports, naming the kind only when it is not regular.
 */
#include "enginehost/special_file.h"

#include <sys/stat.h>

namespace enginehost {

std::string special_file(const std::string& path) {
    struct stat st {};
    // Every stat failure, not only a missing file, returns empty too.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    const char* what = S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISDIR(st.st_mode)  ? "a folder"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    return std::string("not a regular file but ") + what;
}

}  // namespace enginehost
