// Files the programs read or write whole must be regular: open() of a FIFO waits for its
// other end, which may never come, and a device or folder is no program or sound file.
#pragma once

#include <string>

namespace enginehost {

// Empty when `path` names a regular file (through links) or nothing yet; else why it is
// refused: "not a regular file but a FIFO" (a folder, a device, a socket).
std::string special_file(const std::string& path);

}  // namespace enginehost
