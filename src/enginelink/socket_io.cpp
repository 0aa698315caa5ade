/*
 * Moves whole messages over a packet socket and opens connections to it. send_message and
 * receive_message each handle one packet, with a descriptor beside it when wanted, and both retry
 * calls that a signal interrupts. socket_address builds the address, going through a folder
 * descriptor when the path is too long, and connect_to uses it and closes that descriptor.
 * Descriptors are the thing to watch here: each one opened or received is either handed to the
 * caller or closed.
 */
#include "enginelink/socket_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "enginelink/protocol.h"

namespace enginelink {

bool send_message(int fd, const std::string& data, int pass_fd) {
    iovec iov{const_cast<char*>(data.data()), data.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The buffer is read as a cmsghdr, so it must be aligned like one.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (pass_fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
    }
    for (;;) {
        // Without MSG_NOSIGNAL, a peer that has gone would raise SIGPIPE, which by default ends
        // the process; with it the call just fails.
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(data.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A peer that does not read: wait a little for room, never for ever.
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0) continue;
        }
        return false;
    }
}

Received receive_message(int fd, uint8_t* buf, size_t& length, int timeout_ms, int* got_fd) {
    if (got_fd != nullptr) *got_fd = -1;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, timeout_ms);
        if (ready > 0) break;
        if (ready == 0) return Received::none;
        if (errno != EINTR) return Received::closed;
    }
    iovec iov{buf, MAX_MESSAGE};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Zeroed so that after a failed recvmsg, which fills in nothing, the loop below finds no
    // SCM_RIGHTS entry and closes no stray number.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_DONTWAIT keeps the time limit in poll alone: if the packet is gone by now, the call
        // returns instead of blocking. MSG_CMSG_CLOEXEC keeps received descriptors out of programs
        // started later.
        n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Descriptors nobody asked for are closed, whatever came with them.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header: with 4-byte ints, 8 bytes beyond it mean two
        // descriptors.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            // Only the first descriptor is kept, and only if data came with it.
            if (got_fd != nullptr && *got_fd < 0 && n > 0) {
                *got_fd = passed;
            } else {
                close(passed);
            }
        }
    }
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Received::none : Received::closed;
    // Zero bytes mean the peer closed; a Writer's message is never empty, as it has at least its
    // header.
    if (n == 0) return Received::closed;
    // *got_fd may already be set here, so the caller owns that descriptor even when the message is
    // malformed.
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return Received::malformed;
    length = static_cast<size_t>(n);
    return Received::message;
}

bool socket_address(const std::string& path, sockaddr_un& addr, int& dir_fd) {
    addr = {};
    addr.sun_family = AF_UNIX;
    dir_fd = -1;
    std::string name = path;
    // >= leaves room for the closing zero, which the memcpy below copies too.
    if (name.size() >= sizeof addr.sun_path) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            errno = ENAMETOOLONG;
            return false;
        }
        dir_fd = open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                      O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) return false;
        // The slash stays with the last part: with descriptor 5, "/long/folder/engine" becomes
        // "/proc/self/fd/5/engine". The descriptor must stay open until the address has been used.
        name = "/proc/self/fd/" + std::to_string(dir_fd) + path.substr(slash);
        if (name.size() >= sizeof addr.sun_path) {
            close(dir_fd);
            dir_fd = -1;
            errno = ENAMETOOLONG;
            return false;
        }
    }
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    return true;
}

int connect_to(const std::string& path) {
    sockaddr_un addr{};
    int dir_fd = -1;
    if (!socket_address(path, addr, dir_fd)) return -1;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    int saved = errno;
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // close may change errno, so connect's reason is saved first and put back for the caller.
        saved = errno;
        close(fd);
        if (dir_fd >= 0) close(dir_fd);
        errno = saved;
        return -1;
    }
    if (dir_fd >= 0) close(dir_fd);
    errno = saved;
    return fd;
}

}  // namespace enginelink
