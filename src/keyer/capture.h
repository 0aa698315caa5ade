// Key capture: between its begin and end the engine hands setup the next key or switch
// pressed on the current interface instead of keying with it.
#pragma once

#include <cstdint>

#include "keyer/clock.h"
#include "keyer/host.h"

namespace keyer {

class Capture {
  public:
    static constexpr Micros TIMEOUT = 10'000'000;

    constexpr explicit Capture(Host& host) : host_(host) {}

    void begin() { active_ = true; }
    void end() { active_ = false; }
    bool active() const { return active_; }
    bool waiting() const { return waiting_; }
    // While waiting: when the wait gives up.
    Micros deadline() const { return deadline_; }

    // Waits for the next press on the interface and answers it in KeyMap form: a keyboard
    // key code on KBD, a switch mask elsewhere; 0 when none came in time or outside capture.
    uint16_t next(uint8_t key_interface);
    // The answer of the pending or next capture, as if that key had been pressed.
    void deliver(uint16_t answer) {
        answer_ = answer;
        answered_ = true;
    }
    // A key pressed (its KeyMap code) or a switch closed (its mask) while waiting: true when
    // it answers, which it does on its own kind of interface only.
    bool key_pressed(uint16_t code);
    bool switch_pressed(uint16_t closed_switch);

  private:
    bool take(uint16_t answer);

    Host& host_;
    bool active_ = false;
    bool waiting_ = false;
    bool answered_ = false;
    Micros deadline_ = 0;
    uint8_t interface_ = 0;
    uint16_t answer_ = 0;
};

}  // namespace keyer
