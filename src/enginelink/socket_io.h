// One message a packet on the link's socket, a descriptor passed beside one where needed.
#pragma once

#include <sys/un.h>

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

// The address of the socket at `path`. A path longer than an address holds is reached
// through a descriptor of its folder (`dir_fd`, to be closed once bound or connected; else
// -1). False with errno set when even that does not fit.
bool socket_address(const std::string& path, sockaddr_un& addr, int& dir_fd);

}  // namespace enginelink
