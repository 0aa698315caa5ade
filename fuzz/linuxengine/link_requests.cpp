// The engine's reading of setup's requests: any packets on a connection, hello or not, the
// connection then gone. Input: packets, each a byte of its length and its bytes.
//
// Whatever came, the engine goes on: a new setup attaches, its status is answered, and the
// page it shares still carries the engine's signature.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "enginelink/protocol.h"
#include "enginelink/socket_io.h"
#include "linuxengine/daemon.h"
#include "support/finding.h"

namespace {

using enginelink::Kind;
using enginelink::Writer;

std::string answer_to(linuxengine::Daemon& daemon, int fd, const std::string& request,
                      int* page = nullptr) {
    if (!enginelink::send_message(fd, request)) return {};
    uint8_t buf[enginelink::MAX_MESSAGE];
    for (int turn = 0; turn < 20; ++turn) {
        daemon.turn_once(1);
        size_t length = 0;
        const auto got = enginelink::receive_message(fd, buf, length, 0, page);
        if (got == enginelink::Received::message && buf[0] == static_cast<uint8_t>(Kind::answer))
            return std::string(reinterpret_cast<char*>(buf), length);
        if (got == enginelink::Received::closed) return {};
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    linuxengine::DaemonOptions options;
    options.sound.device = false;
    linuxengine::Daemon daemon(options);
    std::string note, error;
    FUZZ_CHECK(daemon.prepare(note, error), "the engine did not start: %s", error.c_str());

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) return 0;
    daemon.adopt(pair[0], getpid());
    for (size_t at = 0; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        ++at;
        if (send(pair[1], data + at, length, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
        at += length;
    }
    // Gone, as a setup killed: what it sent is read, then its end (which also ends a
    // capture's wait that a request began).
    close(pair[1]);
    for (int turn = 0; turn < 4; ++turn) daemon.turn_once(0);

    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    daemon.adopt(pair[0], getpid());
    int page = -1;
    const std::string welcome = answer_to(
        daemon, pair[1],
        Writer(Kind::hello, 1).u32(enginelink::PROTOCOL_VERSION).u32(1).u8(1).data(), &page);
    FUZZ_CHECK(welcome.size() > 8 &&
                   welcome[8] == static_cast<char>(enginelink::Welcome::attached) && page >= 0,
               "a new setup could not attach");
    FUZZ_CHECK(answer_to(daemon, pair[1], Writer(Kind::status, 2).data()).find("attached") !=
                   std::string::npos,
               "the status was not answered");
    char signature[3] = {};
    FUZZ_CHECK(pread(page, signature, 3, 0) == 3 && std::memcmp(signature, "RVT", 3) == 0,
               "the shared page lost the engine's signature");
    close(page);
    close(pair[1]);
    return 0;
}
