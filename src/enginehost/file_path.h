// Paths as plain text and the few file system calls on them that the settings file needs, with
// std::filesystem's meaning (parent_path, filename, operator/, create_directories), without the
// C++ runtime that <filesystem> brings into setup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace enginehost::file_path {

// What holds the path's last part: "a/b" gives "a", "a/b/" "a/b", "/a" "/", "a" nothing; a
// path of separators only is its own.
std::string parent(std::string_view path);

// The same, "." where that is nothing: the folder a bare name is looked up in.
std::string folder(std::string_view path);

// The last part; nothing when the path ends in a separator.
std::string_view name(std::string_view path);

// `tail` within `folder`, or `tail` itself when absolute.
std::string joined(std::string_view folder, std::string_view tail);

// What the link leads to; false with errno set (EINVAL: no link).
bool read_link(const std::string& path, std::string& target);

// Makes `folder` and the folders above it that are missing; 0, or the errno why not.
int create_folders(const std::string& folder);

// The names in `folder` but "." and ".."; none where it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);

}  // namespace enginehost::file_path
