// Where setup finds the engine holding a settings file: a socket in a folder of the user's
// own, $XDG_RUNTIME_DIR/tapikeyer (without XDG_RUNTIME_DIR, /tmp/tapikeyer-UID), mode 0700.
// The default settings file's engine answers at "engine" there; another file's at
// "engine-" and a hash of the file's absolute path, so that each file has an engine of its own.
#pragma once

#include <string>

namespace enginelink {

// The folder for the link, made (mode 0700) when it is missing. False with the reason when
// it cannot be made, or is not the user's own: a link, another user's, or open to others.
bool runtime_folder(std::string& folder, std::string& error);

// The socket's name in that folder for a settings file, and the engine's log beside it.
std::string socket_name(const std::string& state_path, const std::string& default_state_path);
std::string log_name(const std::string& socket);

// A path made absolute against the current folder (no links followed).
std::string absolute_path(const std::string& path);

}  // namespace enginelink
