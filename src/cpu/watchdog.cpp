#include "cpu/watchdog.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace cpu {
namespace {

// No other part of the process uses a virtual-time alarm.
constexpr int SLICE_SIGNAL = SIGVTALRM;

std::atomic<uc_engine*> engine{nullptr};
Watchdog::Verdict judge = nullptr;
void* judge_context = nullptr;
volatile std::sig_atomic_t given = 0;

// uc_emu_stop only sets the engine's stop request and exit flags, as Unicorn's own timeout
// thread does from outside the emulation.
void on_slice(int) {
    const int saved_errno = errno;
    uc_engine* uc = engine.load(std::memory_order_acquire);
    if (uc != nullptr && given == 0) {
        const int verdict = judge(judge_context);
        if (verdict != 0) {
            given = verdict;
            uc_emu_stop(uc);
        }
    }
    errno = saved_errno;
}

}  // namespace

Watchdog::~Watchdog() {
    stop();
}

bool Watchdog::start(uc_engine* uc, uint64_t slice_ns, Verdict judge_with, void* context,
                     std::string& error) {
    stop();
    struct sigaction action {};
    action.sa_handler = on_slice;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SLICE_SIGNAL, &action, nullptr) != 0) {
        error = std::string("cannot set the CPU's watchdog signal: ") + std::strerror(errno);
        return false;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SLICE_SIGNAL;
    event._sigev_un._tid = gettid();
    timer_t timer{};
    if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer) != 0) {
        error = std::string("cannot make the CPU's watchdog timer: ") + std::strerror(errno);
        return false;
    }
    // The first call through the library's loader looks the function up, which a signal
    // handler must not: it is made here, on an engine not yet running, where it does nothing
    // that the next uc_emu_start keeps.
    uc_emu_stop(uc);
    given = 0;
    judge = judge_with;
    judge_context = context;
    engine.store(uc, std::memory_order_release);
    const timespec slice{static_cast<time_t>(slice_ns / 1'000'000'000),
                         static_cast<long>(slice_ns % 1'000'000'000)};
    const itimerspec every{slice, slice};
    if (timer_settime(timer, 0, &every, nullptr) != 0) {
        error = std::string("cannot start the CPU's watchdog timer: ") + std::strerror(errno);
        engine.store(nullptr);
        timer_delete(timer);
        return false;
    }
    timer_ = timer;
    running_ = true;
    return true;
}

void Watchdog::stop() {
    if (!running_) return;
    timer_delete(static_cast<timer_t>(timer_));
    engine.store(nullptr);
    running_ = false;
}

int Watchdog::verdict() {
    return given;
}

}  // namespace cpu
