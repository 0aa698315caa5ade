// A short talk with a running engine, without attaching: its status, or a stop.
#pragma once

#include <string>

namespace enginelink {

enum class Asked { answered, no_engine, failed };

// The engine's status text.
Asked ask_status(const std::string& socket_path, std::string& text, std::string& error);
// Asks the engine to end and waits (up to `wait_ms`) until it has.
Asked ask_stop(const std::string& socket_path, int wait_ms, std::string& error);
// Whether an engine answers at the socket: a socket left by one that died does not.
bool engine_answers(const std::string& socket_path);

}  // namespace enginelink
