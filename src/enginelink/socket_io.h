// One message a packet on the link's socket, a descriptor passed beside one where needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace enginelink {

// False when the peer is gone or the socket failed.
bool send_message(int fd, const std::string& data, int pass_fd = -1);

enum class Received { message, none, closed, malformed };
// One message into `buf` (MAX_MESSAGE bytes), waiting `timeout_ms` at most (-1: for ever, 0:
// not at all). A descriptor passed with it goes to `*got_fd` (closed when not asked for).
// A message longer than MAX_MESSAGE is malformed.
Received receive_message(int fd, uint8_t* buf, size_t& length, int timeout_ms,
                         int* got_fd = nullptr);

// A connection to the socket at `path`; -1 with errno set when there is none.
int connect_to(const std::string& path);

}  // namespace enginelink
