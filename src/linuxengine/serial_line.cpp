#include "linuxengine/serial_line.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "enginehost/printable.h"
#include "linuxengine/device_error.h"

namespace linuxengine {
namespace {

constexpr int watched = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
constexpr int powered = TIOCM_DTR | TIOCM_RTS;
// Ends the waiting thread's TIOCMIWAIT, which nothing else interrupts.
constexpr int wake_signal = SIGUSR2;

void on_wake_signal(int) {}

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

uint8_t modem_status(int bits) {
    return static_cast<uint8_t>(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                                ((bits & TIOCM_RNG) ? 0x40 : 0) | ((bits & TIOCM_CAR) ? 0x80 : 0));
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
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot wait for ") + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = on_wake_signal;  // no SA_RESTART: the wait returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(wake_signal, &action, nullptr);
    fd_ = fd;
    path_ = path;
    saved_bits_ = bits & powered;
    first_closed_ = modem_status(bits);
    const int raise = powered;
    ioctl(fd_, TIOCMBIS, &raise);
    stop_ = false;
    done_ = false;
    failure_.clear();
    thread_ = std::thread([this] { wait_for_changes(); });
    return true;
}

void SerialLine::wait_for_changes() {
    int last = 0;
    ioctl(fd_, TIOCMGET, &last);
    while (!stop_) {
        if (ioctl(fd_, TIOCMIWAIT, watched) != 0) {
            if (errno == EINTR) continue;
            const std::lock_guard<std::mutex> lock(mutex_);
            failure_ = enginehost::printable(path_, 0) +
                       ": the wait for its lines stopped: " + std::strerror(errno);
            break;
        }
        int bits = 0;
        if (ioctl(fd_, TIOCMGET, &bits) != 0) continue;
        const uint64_t at = monotonic_ns();
        if ((bits & watched) == (last & watched)) continue;
        last = bits;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            changes_.push_back({modem_status(bits), at});
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    done_ = true;
}

void SerialLine::close() {
    if (fd_ < 0) return;
    stop_ = true;
    // The signal may come before the thread is inside its wait: sent until it ends.
    while (!done_) {
        pthread_kill(thread_.native_handle(), wake_signal);
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    thread_.join();
    restore_lines();
    ::close(fd_);
    fd_ = -1;
    for (int& fd : wake_) {
        ::close(fd);
        fd = -1;
    }
    changes_.clear();
}

void SerialLine::restore_lines() const {
    if (fd_ < 0) return;
    const int lower = powered & ~saved_bits_;
    if (lower != 0) ioctl(fd_, TIOCMBIC, &lower);
}

bool SerialLine::take(Change& change) {
    char buf[64];
    while (wake_[0] >= 0 && read(wake_[0], buf, sizeof buf) > 0) {
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (changes_.empty()) return false;
    change = changes_.front();
    changes_.pop_front();
    return true;
}

std::string SerialLine::take_failure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    out.swap(failure_);
    return out;
}

}  // namespace linuxengine
