#include "terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace terminal {
namespace {

volatile std::sig_atomic_t end_signal = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t stop_asked = 0;
struct sigaction noting {};
int wake_pipe[2] = {-1, -1};

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                                 SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
// Sent from outside, these end the process unless it answers them: they end it as SIGTERM
// does, with the terminal and the lock put back. Not where whoever started the program set
// them otherwise (a profiler's SIGPROF, an ignored one).
constexpr int other_ending_signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                        SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT};
struct sigaction before_fatal[std::size(fatal_signals)];
char last_words[max_last_words];
volatile std::sig_atomic_t last_words_length = 0;
volatile std::sig_atomic_t last_words_fd = -1;
termios last_mode{};
volatile std::sig_atomic_t have_last_mode = 0;
volatile std::sig_atomic_t stderr_back_fd = -1;
void (*volatile dying_hook)() = nullptr;

void note(int sig);

// The terminal gets its last words; then the signal does what it did before, a sanitizer's
// report included. A fault returns to fault again there; a sent signal is sent again.
// A breakpoint's or a bad system call's signal sent from outside is a request to end.
void dying(int sig, siginfo_t* info, void*) {
    if ((sig == SIGTRAP || sig == SIGSYS) && info != nullptr && info->si_code <= 0) {
        note(sig);
        return;
    }
    if (void (*hook)() = dying_hook; hook != nullptr) hook();
    if (stderr_back_fd >= 0) dup2(stderr_back_fd, STDERR_FILENO);
    const int fd = last_words_fd;
    const auto length = static_cast<size_t>(last_words_length);
    last_words_length = 0;
    for (size_t done = 0; fd >= 0 && done < length;) {
        const ssize_t n = write(fd, last_words + done, length - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0 && have_last_mode != 0) tcsetattr(fd, TCSANOW, &last_mode);
    have_last_mode = 0;
    for (size_t i = 0; i < std::size(fatal_signals); ++i) {
        if (fatal_signals[i] == sig) sigaction(sig, &before_fatal[i], nullptr);
    }
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT || sig == SIGQUIT) raise(sig);
}

void note(int sig) {
    const int saved_errno = errno;
    if (sig == SIGWINCH) {
        resized = 1;
    } else if (sig == SIGCONT) {
        continued = 1;
    } else if (sig == SIGTSTP) {
        stop_asked = 1;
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
    noting = action;
    // Ours before the curses library looks: its own SIGTSTP handler knows nothing of the
    // keyboard's flags or the title.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGTSTP})
        sigaction(sig, &action, nullptr);
    for (int sig : other_ending_signals) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) == 0 && !(was.sa_flags & SA_SIGINFO) &&
            was.sa_handler == SIG_DFL)
            sigaction(sig, &action, nullptr);
    }
    struct sigaction fatal {};
    fatal.sa_sigaction = dying;
    // On the alternate stack where there is one: a stack overflow is a fault too.
    fatal.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (size_t i = 0; i < std::size(fatal_signals); ++i)
        sigaction(fatal_signals[i], &fatal, &before_fatal[i]);
    // A vanished terminal reports itself as failed writes; it must not kill the process
    // before the terminal's state is put back.
    std::signal(SIGPIPE, SIG_IGN);
    // A mask inherited from whoever started the program must not hold back what it answers:
    // a blocked SIGTERM would never end it.
    sigset_t answered;
    sigemptyset(&answered);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGTSTP}) sigaddset(&answered, sig);
    for (const int sig : fatal_signals) sigaddset(&answered, sig);
    sigprocmask(SIG_UNBLOCK, &answered, nullptr);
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

bool take_continued() {
    if (continued == 0) return false;
    continued = 0;
    return true;
}

bool take_stop() {
    if (stop_asked == 0) return false;
    stop_asked = 0;
    return true;
}

void stop_now() {
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t just_it;
    sigemptyset(&just_it);
    sigaddset(&just_it, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &just_it, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &noting, nullptr);
}

void drain_signal_wake() {
    char buf[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

void set_dying_hook(void (*hook)()) {
    dying_hook = hook;
}

void set_last_words(int fd, std::string_view bytes, const termios* mode) {
    last_words_length = 0;
    have_last_mode = 0;
    const size_t n = std::min(bytes.size(), sizeof last_words);
    if (n > 0) std::memcpy(last_words, bytes.data(), n);
    if (mode != nullptr) last_mode = *mode;
    last_words_fd = fd;
    last_words_length = static_cast<std::sig_atomic_t>(n);
    have_last_mode = mode != nullptr ? 1 : 0;
}

void set_stderr_back(int fd) {
    stderr_back_fd = fd;
}

}  // namespace terminal
