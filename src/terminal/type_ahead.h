// Keys from the terminal into the PC, each at its own time. A key enters the PC at the model
// time of the read that brought it, the PC's clock brought there first. A key a resident
// program takes (the engine's keying keys, a capture's answer) is taken at once; the others
// wait here and are handed to the program one at a time, each when it next waits for a key,
// so that keys arriving together (a paste, a burst in one read) act as if typed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "pcmodel/pc.h"
#include "terminal/key_decoder.h"

namespace terminal {

class TypeAhead {
  public:
    // More than this waiting and keys are dropped with a beep, as a full BIOS buffer drops them.
    static constexpr size_t MAX_KEYS = 4096;

    // A key as decoded, stamped on the steady clock.
    void take(pcmodel::Pc& pc, const DecodedKey& key);
    // The program waits for a key: hands it the next one. False when none was waiting.
    bool hand_next(pcmodel::Pc& pc);
    bool empty() const { return waiting_.empty(); }
    // The terminal reports releases (its keyboard protocol is on): every press has one. A
    // release that arrives says so too (a terminal that sends them unasked, a multiplexer
    // passing them on).
    void set_releases(bool on) { releases_ = on; }

    // A key held with no word of it for this long (a release lost on the way, a terminal
    // that stopped sending them) is let go: no keying holds a key so long, and a repeat
    // says it is still down.
    static constexpr uint64_t max_hold_ns = 5'000'000'000;
    // The model time the first held key is let go at; UINT64_MAX for none.
    uint64_t next_deadline_ns() const;
    // Lets go of the keys held too long, as their releases would.
    void let_go_overdue(pcmodel::Pc& pc);

  private:
    struct Waiting {
        pcmodel::KeyStroke stroke;
        bool offered;  // resident programs have seen it and left it to the program
    };
    void offer(pcmodel::Pc& pc, const pcmodel::KeyStroke& stroke);

    struct Held {
        uint16_t key_word;
        uint64_t last_ns;  // its press or last repeat
    };
    std::deque<Waiting> waiting_;
    std::vector<Held> held_;
    bool releases_ = false;
};

}  // namespace terminal
