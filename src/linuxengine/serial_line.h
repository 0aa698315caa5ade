// A serial port's modem status lines as switches (interfaces COM1..COM4): CTS, DSR, RI and
// DCD, as the bits 0x10, 0x20, 0x40 and 0x80 of a PC's modem status register. DTR and RTS
// are raised while the port is open, since they power the contacts, and put back as they
// were when it closes. The line settings are left alone, and the port never becomes the
// controlling terminal.
//
// A thread of its own waits for a change (TIOCMIWAIT), stamps it on the monotonic clock as
// it wakes, and wakes the program's poll() through a pipe: nothing is read on a clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace linuxengine {

class SerialLine {
  public:
    struct Change {
        uint8_t closed;  // the lines up, as modem status bits
        uint64_t at_ns;  // CLOCK_MONOTONIC, when the change was seen
    };

    SerialLine() = default;
    ~SerialLine() { close(); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // False with a message naming the path and what to do when it cannot be used; `setting`
    // names the setting that holds the path (com1..com4).
    bool open(const std::string& path, const char* setting, std::string& error);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // The lines as they were when the port opened.
    uint8_t first_closed() const { return first_closed_; }
    // Readable when changes wait; -1 when closed.
    int wake_fd() const { return wake_[0]; }
    // The next change seen, oldest first; false when none waits.
    bool take(Change& change);
    // Why the wait for changes stopped (the adapter unplugged), once; empty while it runs.
    std::string take_failure();
    // DTR and RTS back as they were, from anywhere (a handler of a fatal signal too).
    void restore_lines() const;

  private:
    void wait_for_changes();

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int saved_bits_ = 0;  // DTR and RTS as found
    uint8_t first_closed_ = 0;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::deque<Change> changes_;
    std::string failure_;
};

// Modem status bits of TIOCM line bits.
uint8_t modem_status(int tiocm_bits);

}  // namespace linuxengine
