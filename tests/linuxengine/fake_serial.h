// A serial port's modem lines on a plain file, through the ioctls SerialLine makes; this test
// program's own ioctl() stands in for the kernel's on that file. Its wait for a change sees,
// as a real driver's does, only the edges after it starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace fake_serial {

enum class Wait : int {
    normal,       // ends at an edge, or with EINTR at a signal
    unsupported,  // the driver has none: EINVAL
    at_once,      // returns at once, nothing having changed
    deaf,         // ends at an edge, never at a signal
    fails,        // fails with `error`
};

struct Port {
    std::atomic<int> lines{0};  // CTS, DSR, RI, DCD as TIOCM bits
    std::atomic<uint32_t> edges{0};
    std::atomic<int> out{0};  // DTR and RTS
    std::atomic<bool> exclusive{false};
    std::atomic<Wait> wait{Wait::normal};
    std::atomic<int> error{0};
    std::atomic<uint32_t> waits{0};  // TIOCMIWAIT calls
    // The next read that finds these lines up lets them all go just after it.
    std::atomic<int> release_after_read{0};
};

// The fake port, on the file at `path` (made here); lines and state reset.
Port& attach(const std::string& path);
// Sets the lines; each bit that changes is an edge.
void set_lines(int bits);

}  // namespace fake_serial
