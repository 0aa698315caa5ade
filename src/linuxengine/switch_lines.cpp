/*
 * Follows the switch interface named in the engine's settings and turns its device's status bits
 * into line_changed() calls. poll() is where the work is done: it closes the old device when the
 * settings change, opens or retries the new one, takes what it has to tell and hands it to
 * changed(), which compares it with closed_ and reports the bits that flipped. problem() fills
 * error_, and while that is set the device counts as unusable and is due again at reopen_at_ns_.
 * next_deadline_ns() and wake_fds() tell the owner's loop when poll() is needed next.
 */
#include "linuxengine/switch_lines.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "enginehost/hosted_engine.h"
#include "enginehost/printable.h"
#include "terminal/signals.h"

namespace linuxengine {
namespace {

// Interfaces 2 to 5 are COM1 to COM4 and 6 to 9 are LPT1 to LPT4. An interface less FIRST_COM
// indexes both tables below, so 6 gives 4, "lpt1" and "LPT1": the tables must keep this order.
constexpr uint8_t FIRST_COM = 2;
constexpr uint8_t FIRST_LPT = 6;
constexpr uint8_t LAST_LPT = 9;
constexpr const char* settings[] = {"com1", "com2", "com3", "com4", "lpt1", "lpt2", "lpt3", "lpt4"};
constexpr const char* names[] = {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "LPT4"};

// How the exit paths, which have no object at hand, reach the open port. Null while no serial port
// is open, and cleared before the port it points to goes.
const SerialLine* open_serial = nullptr;

bool is_com(uint8_t i) {
    return i >= FIRST_COM && i < FIRST_LPT;
}
bool is_lpt(uint8_t i) {
    return i >= FIRST_LPT && i <= LAST_LPT;
}

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

void restore_switch_lines() {
    if (open_serial != nullptr) open_serial->restore_lines();
}

SwitchLines::SwitchLines() {
    // Every way out puts DTR and RTS back: a return, an exit, a fatal signal.
    static const bool registered = std::atexit(restore_switch_lines) == 0;
    (void)registered;
    terminal::set_dying_hook(restore_switch_lines);
}

// The handler registered with atexit may run after this object is gone; the pointer is cleared
// before serial_ is destroyed.
SwitchLines::~SwitchLines() {
    open_serial = nullptr;
}

void SwitchLines::problem(const std::string& text) {
    error_ = text;
    if (std::find(problems_.begin(), problems_.end(), text) == problems_.end())
        problems_.push_back(text);
}

void SwitchLines::open(uint64_t now_ns) {
    tried_ = true;
    // Set before the attempt, so that a failure already has its next try one REOPEN_NS away.
    reopen_at_ns_ = now_ns + REOPEN_NS;
    const int i = interface_ - FIRST_COM;
    std::string why;
    const bool ok = is_com(interface_) ? serial_.open(path_, settings[i], why)
                                       : parallel_.open(path_, settings[i], why);
    if (!ok) {
        problem(std::string(names[i]) + ": " + why);
        return;
    }
    error_.clear();
    if (is_com(interface_)) {
        // Switches found closed are the starting state and are not told to the engine; flips from
        // here on are.
        closed_ = serial_.first_closed();
        open_serial = &serial_;
    } else {
        parallel_.read(closed_);
    }
}

void SwitchLines::close(enginehost::HostedEngine& engine, uint64_t now_ns) {
    // Switches closed when the device goes are let go, as a key whose release is lost.
    if (closed_ != 0 && (serial_.is_open() || parallel_.is_open())) changed(engine, 0, now_ns);
    open_serial = nullptr;
    serial_.close();
    parallel_.close();
    closed_ = 0;
}

// Example: closed_ 0x10 and closed 0x30 flip 0x20 alone, told as closed. The shift past 0x80 is
// cut to 0 and ends the loop.
void SwitchLines::changed(enginehost::HostedEngine& engine, uint8_t closed, uint64_t at_ns) {
    const uint8_t flipped = closed ^ closed_;
    closed_ = closed;
    if (flipped != 0) last_change_ns_ = at_ns;
    for (uint8_t bit = 0x10; bit != 0; bit = static_cast<uint8_t>(bit << 1)) {
        if (flipped & bit) engine.line_changed(bit, (closed & bit) != 0, at_ns);
    }
}

void SwitchLines::poll(enginehost::HostedEngine& engine, uint64_t now_ns, bool program_waits) {
    const uint8_t wanted = engine.settings().key_interface;
    const std::string& path = engine.settings().device(wanted);
    if (wanted != interface_ || path != path_) {
        close(engine, now_ns);
        interface_ = wanted;
        path_ = path;
        tried_ = false;
        error_.clear();
    }
    if (!is_com(interface_) && !is_lpt(interface_)) return;
    if (!tried_) {
        if (!program_waits) return;  // opened when the program first waits, not sooner
        open(now_ns);
    } else if (!error_.empty() && now_ns >= reopen_at_ns_) {
        // Tried again while the program waits; a program that runs polls anyway.
        if (program_waits) {
            open(now_ns);
        } else {
            // Moved on although nothing was tried, else next_deadline_ns() would keep giving a
            // time already past.
            reopen_at_ns_ = now_ns + REOPEN_NS;
        }
    }
    if (serial_.is_open()) {
        SerialLine::Change c{};
        // The changes are stamped on the monotonic clock, the engine counts on now_ns: a change 3
        // ms old at now_ns 800 ms is told at 797 ms. One stamped after this reading has age 0, and
        // the age is capped so that the time cannot fall below 0.
        const uint64_t seen = monotonic_ns();
        while (serial_.take(c)) {
            const uint64_t age = seen > c.at_ns ? seen - c.at_ns : 0;
            changed(engine, c.closed, now_ns - std::min(age, now_ns));
        }
        // Asked for after the changes are drained, so that those seen before the failure still
        // reach the engine.
        const std::string failure = serial_.take_failure();
        if (!failure.empty()) {
            problem(std::string(names[interface_ - FIRST_COM]) + ": " + failure);
            close(engine, now_ns);
            reopen_at_ns_ = now_ns + REOPEN_NS;
        }
    }
    if (parallel_.is_open() &&
        (last_read_ns_ == 0 || now_ns - last_read_ns_ >= status_interval_ns())) {
        if (last_read_ns_ == 0) last_change_ns_ = now_ns;
        last_read_ns_ = now_ns;
        uint8_t closed = 0;
        if (parallel_.read(closed)) {
            changed(engine, closed, now_ns);
        } else {
            problem(std::string(names[interface_ - FIRST_COM]) + ": " +
                    enginehost::printable(path_, 0) +
                    " can no longer be read: plug the parallel port in again, or set " +
                    settings[interface_ - FIRST_COM] +
                    " = PATH in the settings file; it is opened again once it can be");
            close(engine, now_ns);
            reopen_at_ns_ = now_ns + REOPEN_NS;
        }
    }
}

uint64_t SwitchLines::next_deadline_ns() const {
    // Only the parallel port is read on a clock: a running program polls anyway, a waiting
    // one is woken for it; and a device that cannot be used is tried again.
    if (tried_ && !error_.empty()) return reopen_at_ns_;
    if (!parallel_.is_open()) return UINT64_MAX;
    return last_read_ns_ + status_interval_ns();
}

// Example with no switch closed and the last change at 10 s: a last read at 11.5 s gives the 1 ms
// interval, one at 12 s the 20 ms interval.
uint64_t SwitchLines::status_interval_ns() const {
    const bool keying = closed_ != 0 || last_change_ns_ + STILL_AFTER_NS > last_read_ns_;
    return keying ? STATUS_POLL_NS : STILL_POLL_NS;
}

int SwitchLines::wake_fds(pollfd* out, int max) const {
    if (!serial_.is_open() || max < 1) return 0;
    out[0] = {serial_.wake_fd(), POLLIN, 0};
    return 1;
}

std::string SwitchLines::status() const {
    if (!is_com(interface_) && !is_lpt(interface_)) return "";
    const std::string name = names[interface_ - FIRST_COM];
    if (!error_.empty()) return error_ + "; [ and ] stand in";
    const std::string path = enginehost::printable(path_, 0);
    if (serial_.is_open() || parallel_.is_open()) return name + " on " + path;
    return name + ": " + path + " opens when the program waits";
}

}  // namespace linuxengine
