// The switch interfaces' real lines: on COM1..COM4 the modem status lines of the serial
// device named by com1..com4, on LPT1..LPT4 the status lines of the parallel port named by
// lpt1..lpt4. The device of the interface in force is opened once a program waits and closed
// when the interface or its device changes; its switches go to the engine with the time they
// changed. A device that cannot be used is named on the panel, with what to do, and said
// once more at exit; the keyboard's [ and ] keys still stand in for the switches. It is
// tried again every REOPEN_NS while the program waits: an adapter plugged in (again) is
// taken up.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linuxengine/parallel_line.h"
#include "linuxengine/serial_line.h"

namespace enginehost {
class HostedEngine;
}

namespace linuxengine {

class SwitchLines {
  public:
    // How often a parallel port's status is read on LPT: every millisecond while it keys (a
    // switch closed, or a change within STILL_AFTER_NS), every STILL_POLL_NS once its lines have
    // been still that long, so that an idle engine hardly wakes. A first press after a quiet
    // spell is then seen up to that late, and stamped when it was read.
    static constexpr uint64_t STATUS_POLL_NS = 1'000'000;
    static constexpr uint64_t STILL_POLL_NS = 20'000'000;
    static constexpr uint64_t STILL_AFTER_NS = 2'000'000'000;
    static constexpr int MAX_WAKE_FDS = 1;
    static constexpr uint64_t REOPEN_NS = 1'000'000'000;

    SwitchLines();
    ~SwitchLines();
    SwitchLines(const SwitchLines&) = delete;
    SwitchLines& operator=(const SwitchLines&) = delete;

    // The time a serial port's contacts are given to settle after an edge (SerialLine's
    // DEBOUNCE_NS unless told), from the next port opened.
    void set_debounce_ns(uint64_t ns) { serial_.set_debounce_ns(ns); }
    void poll(enginehost::HostedEngine& engine, uint64_t now_ns, bool program_waits);
    uint64_t next_deadline_ns() const;
    int wake_fds(pollfd* out, int max) const;
    // "COM1 on /dev/ttyUSB0" or why not; empty when no such interface is in force.
    std::string status() const;
    // What could not be used, each once, in order: for the exit.
    const std::vector<std::string>& problems() const { return problems_; }

  private:
    void close(enginehost::HostedEngine& engine, uint64_t now_ns);
    void open(uint64_t now_ns);
    void problem(const std::string& text);
    void changed(enginehost::HostedEngine& engine, uint8_t closed, uint64_t at_ns);

    uint8_t interface_ = 0;
    std::string path_;
    bool tried_ = false;
    std::string error_;
    SerialLine serial_;
    ParallelLine parallel_;
    uint8_t closed_ = 0;
    uint64_t last_read_ns_ = 0;
    uint64_t last_change_ns_ = 0;  // the last time a line changed, or the port opened
    uint64_t status_interval_ns() const;
    uint64_t reopen_at_ns_ = 0;  // while the device cannot be used
    std::vector<std::string> problems_;
};

// DTR and RTS back as they were on an open serial device: for an exit that skips the
// destructors.
void restore_switch_lines();

}  // namespace linuxengine
