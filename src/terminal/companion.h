// What runs beside the PC's screen in the terminal, on the program's thread: the engine
// panel, the upkeep of the sound device, the game port. The front end lends it each poll and
// each frame.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "pcmodel/pc.h"
#include "terminal/cell_style.h"
#include "terminal/frame_writer.h"

namespace terminal {

// A frame as the front end lends it: what is drawn goes out through its writer.
struct CompanionFrame {
    FrameWriter& writer;
    const CellStyle* text_style;  // null: normal video in the terminal's own colours
    int term_rows;
    int term_cols;
    bool full;  // the terminal was cleared
};

class Companion {
  public:
    virtual ~Companion() = default;
    // From each keyboard poll and each passing millisecond.
    virtual void poll(pcmodel::Pc& pc) = 0;
    // Something to draw since the last frame.
    virtual bool wants_draw(const pcmodel::Pc& pc) = 0;
    // Draws into the terminal outside the PC's 80x25 screen, never elsewhere. True when it
    // changed something.
    virtual bool draw(const pcmodel::Pc& pc, CompanionFrame& frame) = 0;
    // Model time at which poll() has work of its own; UINT64_MAX for none.
    virtual uint64_t next_deadline_ns() const = 0;
    // Descriptors whose input is work for poll(), waited on beside the terminal's; how many
    // were written (`max` at most).
    virtual int wake_fds(pollfd* out, int max) const {
        (void)out;
        (void)max;
        return 0;
    }
    // A line that a library wrote to standard error while the screen was the program's.
    virtual void library_message(const std::string& line) = 0;
    // The terminal has begun to report key releases.
    virtual void releases_reported() {}
    // The terminal's title; empty to leave it alone.
    virtual const std::string& title() const = 0;
};

}  // namespace terminal
