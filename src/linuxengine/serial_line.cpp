#include "linuxengine/serial_line.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "enginehost/printable.h"
#include "linuxengine/device_error.h"

namespace linuxengine {
namespace {

constexpr int watched = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
constexpr int powered = TIOCM_DTR | TIOCM_RTS;
// Ends the waiting thread's TIOCMIWAIT, which nothing else interrupts; the thread's recheck
// timer sends it too.
constexpr int wake_signal = SIGUSR2;

std::atomic<int> threads_let_go{0};

void on_wake_signal(int) {}

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

timespec timespec_of(uint64_t ns) {
    return {static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
}

// A driver that has no wait for a change says so in one of these.
bool no_wait_in_driver(int error) {
    return error == EINVAL || error == ENOTTY || error == ENOSYS || error == EOPNOTSUPP;
}

// What to do when the wait or the read of the lines failed with `error`.
std::string failure_text(const std::string& path, const char* setting, int error) {
    const std::string shown = enginehost::printable(path, 0);
    const std::string why = std::strerror(error);
    if (error == EIO || error == ENODEV || error == ENXIO || error == EPIPE)
        return shown + " went away (" + why +
               "): plug the serial adapter in again; it is opened again once it is back";
    return "the lines of " + shown + " can no longer be read (" + why +
           "): it is opened again in a moment; if this stays, set " + setting +
           " = PATH of another serial device in the settings file";
}

}  // namespace

// What the port's thread shares with the program's: its own to the end, since a thread let
// go outlives the SerialLine that started it.
struct SerialLine::Watch {
    int fd = -1;
    int wake[2] = {-1, -1};
    std::string path;
    std::string setting;
    uint64_t debounce_ns = 0;
    std::atomic<bool> stop{false};
    enum Phase : int { running, ended, let_go };
    std::atomic<int> phase{running};
    std::mutex mutex;
    std::deque<Change> changes;
    std::string failure;

    ~Watch() {
        if (fd >= 0) ::close(fd);
        for (const int f : wake) {
            if (f >= 0) ::close(f);
        }
    }
    void run(int first_bits);
    void tell(uint8_t closed, uint64_t at_ns);
    void fail(int error);
    bool sleep_for(uint64_t ns) const;
};

uint8_t modem_status(int bits) {
    return static_cast<uint8_t>(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                                ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CAR) ? 0x80 : 0));
}

bool SerialLine::thread_let_go() {
    return threads_let_go.load() > 0;
}

bool SerialLine::open(const std::string& path, const char* setting, std::string& error) {
    close();
    const DeviceKind kind{"serial", "dialout", setting};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = device_error(path, errno, kind);
        return false;
    }
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) {
        error = no_such_port(path, kind, "its modem lines cannot be read");
        ::close(fd);
        return false;
    }
    // Held by another program that took it for itself (the open succeeds anyway for root).
    int exclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        error = device_error(path, EBUSY, kind, fd);
        ::close(fd);
        return false;
    }
    auto watch = std::make_shared<Watch>();
    if (pipe2(watch->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot wait for ") + enginehost::printable(path, 0) + ": " +
                std::strerror(errno);
        ::close(fd);
        return false;
    }
    ioctl(fd, TIOCEXCL);  // where the driver allows it
    struct sigaction action {};
    action.sa_handler = on_wake_signal;  // no SA_RESTART: the wait returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(wake_signal, &action, nullptr);
    watch->fd = fd;
    watch->path = path;
    watch->setting = setting;
    watch->debounce_ns = debounce_ns_;
    fd_ = fd;
    saved_bits_ = bits & powered;
    first_closed_ = modem_status(bits);
    const int raise = powered;
    ioctl(fd_, TIOCMBIS, &raise);
    watch_ = watch;
    thread_ = std::thread([watch, bits] { watch->run(bits); });
    return true;
}

void SerialLine::Watch::tell(uint8_t closed, uint64_t at_ns) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (changes.size() < MAX_CHANGES) {
            changes.push_back({closed, at_ns});
        } else {
            changes.back() = {closed, at_ns};
        }
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake[1], &byte, 1);
}

void SerialLine::Watch::fail(int error) {
    const std::lock_guard<std::mutex> lock(mutex);
    failure = failure_text(path, setting.c_str(), error);
}

// False when it was ended to stop.
bool SerialLine::Watch::sleep_for(uint64_t ns) const {
    const timespec until = timespec_of(monotonic_ns() + ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (stop) return false;
    }
    return !stop;
}

void SerialLine::Watch::run(int first_bits) {
    // The signal that ends the wait may be blocked in the mask the program was started with.
    sigset_t wake_only;
    sigemptyset(&wake_only);
    sigaddset(&wake_only, wake_signal);
    pthread_sigmask(SIG_UNBLOCK, &wake_only, nullptr);
    // Ends a wait RECHECK_NS after one that saw an edge, so that the lines are read again.
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wake_signal;
    event._sigev_un._tid = gettid();
    timer_t recheck{};
    const bool have_recheck = timer_create(CLOCK_MONOTONIC, &event, &recheck) == 0;

    int last = first_bits;
    bool polled = false;  // the driver has no wait for a change
    bool edge = true;     // the lines may have changed since the port opened: read at once
    uint64_t at = monotonic_ns();
    auto arm_recheck = [&] {
        if (!have_recheck) return;
        const itimerspec once{{0, 0}, timespec_of(std::max(RECHECK_NS, 4 * debounce_ns))};
        timer_settime(recheck, 0, &once, nullptr);
    };
    for (bool first = true; !stop; first = false) {
        if (!first) {
            edge = true;
            if (polled) {
                if (!sleep_for(POLL_NS)) break;
            } else if (ioctl(fd, TIOCMIWAIT, watched) != 0) {
                const int error = errno;
                if (error == EINTR) {
                    edge = false;  // to stop, or the recheck
                } else if (no_wait_in_driver(error)) {
                    polled = true;
                    continue;
                } else {
                    fail(error);
                    break;
                }
            }
            if (stop) break;
            at = monotonic_ns();
            // The burst settles, and its last edge is the state read.
            if (edge && !polled && debounce_ns > 0 && !sleep_for(debounce_ns)) break;
        }
        int bits = 0;
        if (ioctl(fd, TIOCMGET, &bits) != 0) {
            fail(errno);
            break;
        }
        if (polled && ((bits ^ last) & watched) != 0 && debounce_ns > 0) {
            if (!sleep_for(debounce_ns)) break;
            if (ioctl(fd, TIOCMGET, &bits) != 0) {
                fail(errno);
                break;
            }
        }
        const bool changed = ((bits ^ last) & watched) != 0;
        if (changed) {
            last = bits;
            tell(modem_status(bits), at);
        }
        // The wait that follows sees no edge that came since the read: the lines are read
        // again a while after the last one.
        if ((changed || edge) && !polled) arm_recheck();
        // A wait that ends at once, again and again, is not let take a core.
        if (!changed && edge && !polled && debounce_ns == 0 && !sleep_for(POLL_NS)) break;
    }
    if (have_recheck) timer_delete(recheck);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake[1], &byte, 1);
    int expected = running;
    if (!phase.compare_exchange_strong(expected, ended)) --threads_let_go;
}

void SerialLine::close() {
    if (fd_ < 0) return;
    watch_->stop = true;
    restore_lines();
    ioctl(fd_, TIOCNXCL);  // also when the thread is let go and holds the port a while
    // The signal may come before the thread is inside its wait: sent until it ends, for as
    // long as CLOSE_LIMIT_MS.
    const uint64_t limit = monotonic_ns() + CLOSE_LIMIT_MS * uint64_t{1'000'000};
    while (watch_->phase == Watch::running && monotonic_ns() < limit) {
        pthread_kill(thread_.native_handle(), wake_signal);
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    ++threads_let_go;
    int expected = Watch::running;
    if (watch_->phase.compare_exchange_strong(expected, Watch::let_go)) {
        // A wait no signal ends: the thread, which holds the watch, closes the port once it
        // returns.
        thread_.detach();
    } else {
        --threads_let_go;
        thread_.join();
    }
    fd_ = -1;
    watch_.reset();
}

void SerialLine::restore_lines() const {
    if (fd_ < 0) return;
    const int lower = powered & ~saved_bits_;
    if (lower != 0) ioctl(fd_, TIOCMBIC, &lower);
}

int SerialLine::wake_fd() const {
    return watch_ != nullptr ? watch_->wake[0] : -1;
}

bool SerialLine::take(Change& change) {
    if (watch_ == nullptr) return false;
    char buf[64];
    while (read(watch_->wake[0], buf, sizeof buf) > 0) {
    }
    const std::lock_guard<std::mutex> lock(watch_->mutex);
    if (watch_->changes.empty()) return false;
    change = watch_->changes.front();
    watch_->changes.pop_front();
    return true;
}

std::string SerialLine::take_failure() {
    if (watch_ == nullptr) return "";
    const std::lock_guard<std::mutex> lock(watch_->mutex);
    std::string out;
    out.swap(watch_->failure);
    return out;
}

}  // namespace linuxengine
