#include "terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace terminal {
namespace {

volatile std::sig_atomic_t end_signal = 0;
volatile std::sig_atomic_t resized = 0;
int wake_pipe[2] = {-1, -1};

void note(int sig) {
    const int saved_errno = errno;
    if (sig == SIGWINCH) {
        resized = 1;
    } else if (end_signal == 0) {
        end_signal = sig;
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void install_signal_handlers() {
    if (wake_pipe[0] >= 0) return;
    if (pipe(wake_pipe) != 0) return;
    for (int fd : wake_pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(sig, &action, nullptr);
    // A vanished terminal reports itself as failed writes; it must not kill the process
    // before the terminal's state is put back.
    std::signal(SIGPIPE, SIG_IGN);
}

int signal_wake_fd() {
    return wake_pipe[0];
}

int pending_end_signal() {
    return end_signal;
}

bool take_resize() {
    if (resized == 0) return false;
    resized = 0;
    return true;
}

void drain_signal_wake() {
    char buf[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace terminal
