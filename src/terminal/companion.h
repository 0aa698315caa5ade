// What runs beside the PC's screen in the terminal, on the program's thread: the engine
// panel, the upkeep of the sound device, the game port. The front end lends it each poll and
// each frame.
#pragma once

#include <poll.h>

#include <cstdint>

#include "pcmodel/pc.h"

namespace terminal {

class Companion {
  public:
    virtual ~Companion() = default;
    // From each keyboard poll and each passing millisecond.
    virtual void poll(pcmodel::Pc& pc) = 0;
    // Something to draw since the last frame.
    virtual bool wants_draw(const pcmodel::Pc& pc) = 0;
    // Draws into the terminal outside the PC's 80x25 screen; `full` after the terminal was
    // cleared. True when it changed something.
    virtual bool draw(const pcmodel::Pc& pc, int term_rows, int term_cols, bool full) = 0;
    // Model time at which poll() has work of its own; UINT64_MAX for none.
    virtual uint64_t next_deadline_ns() const = 0;
    // Descriptors whose input is work for poll(), waited on beside the terminal's; how many
    // were written (`max` at most).
    virtual int wake_fds(pollfd* out, int max) const {
        (void)out;
        (void)max;
        return 0;
    }
};

}  // namespace terminal
