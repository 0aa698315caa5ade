/*
 * Opens a fresh connection for each question and closes it afterwards, keeping nothing between
 * calls. Status and stop both go through greet, which connects and checks the welcome, so the
 * hello is request 1 and the question request 2. A descriptor greet returns belongs to its caller,
 * who closes it. The liveness test only connects and sends no greeting.
 */
#include "enginelink/ask.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "enginelink/protocol.h"
#include "enginelink/socket_io.h"

namespace enginelink {
namespace {

constexpr int ANSWER_WAIT_MS = 5000;

// Connected and greeted, not attached; -1 when no engine answers there.
int greet(const std::string& socket_path, Asked& outcome, std::string& error) {
    const int fd = connect_to(socket_path);
    if (fd < 0) {
        // No socket file (ENOENT) or one nobody listens on (ECONNREFUSED) means no engine, and
        // error stays untouched; any other errno is a failure.
        outcome = errno == ENOENT || errno == ECONNREFUSED ? Asked::no_engine : Asked::failed;
        if (outcome == Asked::failed) error = socket_path + ": " + std::strerror(errno);
        return -1;
    }
    uint8_t buf[MAX_MESSAGE];
    size_t length = 0;
    // The last byte, 0, asks for a talk without attaching, where setup's attach sends 1; the
    // welcome expected back is then asked.
    if (!send_message(fd,
                      Writer(Kind::hello, 1).u32(PROTOCOL_VERSION).u32(getpid()).u8(0).data()) ||
        receive_message(fd, buf, length, ANSWER_WAIT_MS) != Received::message) {
        close(fd);
        outcome = Asked::failed;
        error = "the engine at " + socket_path + " does not answer";
        return -1;
    }
    Reader r(buf, length);
    Kind kind{};
    uint32_t id = 0;
    if (!r.header(kind, id) || kind != Kind::answer ||
        static_cast<Welcome>(r.u8()) != Welcome::asked) {
        close(fd);
        outcome = Asked::failed;
        error = "the engine at " + socket_path + " speaks another protocol";
        return -1;
    }
    return fd;
}

}  // namespace

Asked ask_status(const std::string& socket_path, std::string& text, std::string& error) {
    Asked outcome = Asked::answered;
    const int fd = greet(socket_path, outcome, error);
    if (fd < 0) return outcome;
    uint8_t buf[MAX_MESSAGE];
    size_t length = 0;
    // Failure is assumed until the answer is read through, so error holds this text even on
    // success: go by the returned value.
    outcome = Asked::failed;
    error = "the engine did not tell its status";
    if (send_message(fd, Writer(Kind::status, 2).data()) &&
        receive_message(fd, buf, length, ANSWER_WAIT_MS) == Received::message) {
        Reader r(buf, length);
        Kind kind{};
        uint32_t id = 0;
        if (r.header(kind, id) && kind == Kind::answer && id == 2) {
            text = r.text();
            // By now text is overwritten, even when done() turns the answer down.
            if (r.done()) outcome = Asked::answered;
        }
    }
    close(fd);
    return outcome;
}

Asked ask_stop(const std::string& socket_path, int wait_ms, std::string& error) {
    Asked outcome = Asked::answered;
    const int fd = greet(socket_path, outcome, error);
    if (fd < 0) return outcome;
    uint8_t buf[MAX_MESSAGE];
    size_t length = 0;
    outcome = Asked::failed;
    error = "the engine did not stop";
    if (send_message(fd, Writer(Kind::stop, 2).data())) {
        // Its answer, then the end of the connection as it ends.
        for (;;) {
            const Received got = receive_message(fd, buf, length, wait_ms);
            // Only the closed connection counts as stopped: messages are dropped unread, and a
            // timeout leaves the outcome failed.
            if (got == Received::closed) {
                outcome = Asked::answered;
                break;
            }
            if (got != Received::message) break;
        }
    }
    close(fd);
    return outcome;
}

bool engine_answers(const std::string& socket_path) {
    // A socket left behind by an engine that died refuses; one in use accepts.
    const int fd = connect_to(socket_path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace enginelink
