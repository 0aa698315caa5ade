// A serial port's modem status lines as switches (interfaces COM1..COM4): CTS, DSR, RI and
// DCD, as the bits 0x10, 0x20, 0x40 and 0x80 of a PC's modem status register. DTR and RTS
// are raised while the port is open, since they power the contacts, and put back as they
// were when it closes. The line settings are left alone, and the port never becomes the
// controlling terminal. It is held exclusively (TIOCEXCL): a second program would drop DTR
// and RTS under the first when it ends.
//
// A thread of its own waits for a change (TIOCMIWAIT), stamps it on the monotonic clock as
// it wakes, and wakes the program's poll() through a pipe: nothing is read on a clock. A
// contact bounces: after a wait the lines are read once they have been left DEBOUNCE_NS to
// settle, so that a burst of edges is one change, stamped at its first edge, and its final
// state is the one read. The wait sees only edges after it starts: an edge just before it
// would be missed, so the lines are read again RECHECK_NS after each wait that saw one. A
// driver without TIOCMIWAIT has its lines read every POLL_NS instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace linuxengine {

class SerialLine {
  public:
    struct Change {
        uint8_t closed;  // the lines up, as modem status bits
        uint64_t at_ns;  // CLOCK_MONOTONIC, when the change was seen
    };

    static constexpr uint64_t DEBOUNCE_NS = 5'000'000;
    static constexpr uint64_t RECHECK_NS = 20'000'000;
    static constexpr uint64_t POLL_NS = 1'000'000;
    // The changes kept while the program does not take them; beyond, the newest replaces
    // the last kept, so that the state the lines end in is never lost.
    static constexpr size_t MAX_CHANGES = 256;
    // How long close() waits for the thread to leave a wait a signal does not end; then the
    // thread is let go, and closes the port itself when its wait ends.
    static constexpr int CLOSE_LIMIT_MS = 200;

    SerialLine() = default;
    ~SerialLine() { close(); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // The time a burst of edges is given to settle, for the ports opened from now on; 0 reads
    // the lines at once.
    void set_debounce_ns(uint64_t ns) { debounce_ns_ = ns; }
    // False with a message naming the path and what to do when it cannot be used; `setting`
    // names the setting that holds the path (com1..com4).
    bool open(const std::string& path, const char* setting, std::string& error);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // The lines as they were when the port opened.
    uint8_t first_closed() const { return first_closed_; }
    // Readable when changes wait; -1 when closed.
    int wake_fd() const;
    // The next change seen, oldest first; false when none waits.
    bool take(Change& change);
    // Why the wait for changes stopped (the adapter unplugged) and what to do, once; empty
    // while it runs.
    std::string take_failure();
    // DTR and RTS back as they were, from anywhere (a handler of a fatal signal too).
    void restore_lines() const;
    // The thread of a port closed before was let go and has not ended yet.
    static bool thread_let_go();

  private:
    struct Watch;

    int fd_ = -1;
    int saved_bits_ = 0;  // DTR and RTS as found
    uint8_t first_closed_ = 0;
    uint64_t debounce_ns_ = DEBOUNCE_NS;
    std::shared_ptr<Watch> watch_;  // shared with the thread, which may outlive the port
    std::thread thread_;
};

// Modem status bits of TIOCM line bits.
uint8_t modem_status(int tiocm_bits);

}  // namespace linuxengine
