#include "cpu/fatal_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace cpu {
namespace {

constexpr size_t TEXT_MAX = 512;

// A fixed copy that a handler can read without touching the heap. Text past 512 bytes is cut, and
// no zero byte ends it, so readers go by size.
struct Text {
    char bytes[TEXT_MAX];
    size_t size = 0;
    void set(const std::string& text) {
        size = text.size() < TEXT_MAX ? text.size() : TEXT_MAX;
        std::memcpy(bytes, text.data(), size);
    }
};

Text who;
Text restore_bytes;
int restore_fd = -1;
int stderr_back_fd = -1;
termios restore_mode{};
volatile std::sig_atomic_t library_may_exit = 0;
sigjmp_buf* volatile abort_return = nullptr;
volatile std::sig_atomic_t own_code_depth = 0;
volatile std::sig_atomic_t aborts_taken = 0;
bool installed = false;
constexpr int GUARDED[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction before[std::size(GUARDED)];
alignas(16) char handler_stack[64 * 1024];

void put(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        // write may take only part of the bytes, so the rest is tried again; an error or zero ends
        // the attempt.
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void put(const char* text) {
    put(STDERR_FILENO, text, std::strlen(text));
}

void give_terminal_back() {
    if (restore_fd < 0) return;
    // Standard error was a pipe of the program's while the screen was its own.
    if (stderr_back_fd >= 0) dup2(stderr_back_fd, STDERR_FILENO);
    put(restore_fd, restore_bytes.bytes, restore_bytes.size);
    tcsetattr(restore_fd, TCSANOW, &restore_mode);
    restore_fd = -1;
}

const char* describe(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV (a memory fault)";
        case SIGBUS:
            return "SIGBUS (a bus error)";
        case SIGILL:
            return "SIGILL (an illegal host instruction)";
        case SIGFPE:
            return "SIGFPE (an arithmetic fault)";
        case SIGABRT:
            return "SIGABRT (an abort, as Unicorn makes on a \"tcg fatal error\")";
        default:
            return "a fatal signal";
    }
}

// A handler that was there before (the terminal's, which gives the whole terminal back in
// its order and puts standard error back on it) runs first; what it raises again waits until
// this one returns. True when there was one.
bool call_before(int sig, siginfo_t* info, void* context) {
    for (size_t i = 0; i < std::size(GUARDED); ++i) {
        if (GUARDED[i] != sig) continue;
        const struct sigaction& old = before[i];
        if (old.sa_flags & SA_SIGINFO) {
            if (old.sa_sigaction == nullptr) return false;
            old.sa_sigaction(sig, info, context);
            return true;
        }
        if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) return false;
        old.sa_handler(sig);
        return true;
    }
    return false;
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    if (sig == SIGABRT && abort_return != nullptr && own_code_depth == 0 && info != nullptr &&
        info->si_pid == getpid()) {
        sigjmp_buf* point = abort_return;
        abort_return = nullptr;
        aborts_taken = aborts_taken + 1;
        siglongjmp(*point, 1);
    }
    // Else the bytes would leave the alternate screen before the keyboard's flags are popped
    // from its stack.
    if (call_before(sig, info, context)) {
        restore_fd = -1;
    } else {
        give_terminal_back();
    }
    put(STDERR_FILENO, who.bytes, who.size);
    put(": the process died of ");
    put(describe(sig));
    put(" while the program ran on the x86 CPU\n");
    // The default action, and the signal again: it ends the process once this handler
    // returns.
    signal(sig, SIG_DFL);
    raise(sig);
}

void on_exit() {
    // Nonzero only while X86Cpu::open starts the engine, so an ordinary exit prints nothing.
    if (library_may_exit == 0) return;
    give_terminal_back();
    put(STDERR_FILENO, who.bytes, who.size);
    put(": the x86 CPU's library (Unicorn) ended the process while it started\n");
}

}  // namespace

void guard_fatal_signals(const std::string& prefix) {
    who.set(prefix);
    // A second installation would save on_fatal_signal itself in before, and call_before would
    // then call it without end; later calls change only the prefix.
    if (installed) return;
    installed = true;
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    // A stack overflow leaves no room for a handler on the normal stack. The alternate one holds
    // for the calling thread only.
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(GUARDED); ++i) sigaction(GUARDED[i], &action, &before[i]);
    std::atexit(on_exit);
}

void set_terminal_restore(int fd, const termios& mode, const std::string& bytes, int stderr_fd) {
    restore_bytes.set(bytes);
    restore_mode = mode;
    stderr_back_fd = stderr_fd;
    restore_fd = fd;
}

void clear_terminal_restore() {
    restore_fd = -1;
}

void note_library_exit(bool on) {
    library_may_exit = on ? 1 : 0;
}

void catch_library_abort(sigjmp_buf* point) {
    // A hook left by a jump, not by its end, counts no more.
    own_code_depth = 0;
    abort_return = point;
}

int library_aborts() {
    return aborts_taken;
}

void enter_own_code() {
    own_code_depth = own_code_depth + 1;
}

void leave_own_code() {
    if (own_code_depth > 0) own_code_depth = own_code_depth - 1;
}

}  // namespace cpu
