// Key capture: between its begin and end the engine hands setup the next key or switch
// pressed on the current interface instead of keying with it.
#pragma once

#include <cstdint>
#include <optional>

#include "pcmodel/pc.h"

namespace simengine {

class Capture {
  public:
    static constexpr uint64_t TIMEOUT_NS = 10'000'000'000;

    explicit Capture(pcmodel::Pc& pc) : pc_(pc) {}

    void begin() { active_ = true; }
    void end() { active_ = false; }
    bool active() const { return active_; }
    bool waiting() const { return waiting_; }
    // While waiting: when the wait gives up.
    uint64_t deadline_ns() const { return deadline_ns_; }

    // Waits for the next press on the interface and answers it in KeyMap form: a keyboard
    // key code on KBD, a switch mask elsewhere; 0 when none came in time or outside capture.
    uint16_t next(uint8_t key_interface);
    // The answer of the pending or next capture, as if that key had been pressed.
    void deliver(uint16_t answer) { answer_ = answer; }
    // From the keyboard hook: true when the key was taken.
    bool key_pressed(uint16_t key_word);
    // A game-port switch closed: on GAME it answers the capture.
    bool switch_pressed(uint16_t closed_switch);

  private:
    pcmodel::Pc& pc_;
    bool active_ = false;
    bool waiting_ = false;
    uint64_t deadline_ns_ = 0;
    uint8_t interface_ = 0;
    std::optional<uint16_t> answer_;
};

}  // namespace simengine
