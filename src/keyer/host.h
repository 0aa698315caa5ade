// What the machine around the engine does for it: its clock, setup's memory, the keyboard
// buffer, the sound, the wait of a key capture and the saving of the settings. Each host
// (the Linux simulation, the resident DOS program) derives from it; what a host leaves out
// does nothing. Reports to a keying meter are optional too.
#pragma once

#include <cstdint>

#include "keyer/clock.h"
#include "keyer/settings.h"

namespace keyer {

enum class Paddle : uint8_t { none, dot, dash, single };

class Host {
  public:
    virtual Micros now() { return 0; }

    // A byte of memory: setup's data segment, or the engine's own (the live element byte).
    virtual uint8_t peek(uint16_t segment, uint16_t offset) {
        (void)segment, (void)offset;
        return 0;
    }
    virtual void poke(uint16_t segment, uint16_t offset, uint8_t value) {
        (void)segment, (void)offset, (void)value;
    }

    // Into the BIOS keyboard buffer, as a key typed on the keyboard.
    virtual void type_key(uint16_t key_word) { (void)key_word; }

    // Sound, told at `now`: a tone from start to end (which may lie ahead), a tone that lasts
    // until the next cut, and a cut, after which nothing sounds from `at` on until a new tone.
    virtual void tone(Micros now, Micros start, Micros end, uint16_t hz) {
        (void)now, (void)start, (void)end, (void)hz;
    }
    virtual void tone_held(Micros now, Micros start, uint16_t hz) {
        (void)now, (void)start, (void)hz;
    }
    virtual void cut(Micros now, Micros at) { (void)now, (void)at; }

    // A key capture waits for the next key or switch until `deadline`: let input arrive (and
    // time pass). False: give up now.
    virtual bool wait_for_input(Micros deadline) {
        (void)deadline;
        return false;
    }

    // ENG_SAVE (retry false) or ENG_SAVE_RETRY: writes the settings where they are kept;
    // nonzero when they were.
    virtual uint16_t save(const Settings& settings, bool retry) {
        (void)settings, (void)retry;
        return 1;
    }

    // For a keying meter, as things happen (see the Linux meter for what each means): a
    // keying key or switch pressed or released (releases only where they are known), an
    // element keyed from start (its kind known) whose timeouts run from end, timed by the
    // user (its end the release) or by the engine, a letter decoded (0: no character), an
    // Auto-SPACE typed, a letter dropped unfinished.
    virtual void pressed(Micros at, Paddle key) { (void)at, (void)key; }
    virtual void released(Micros at, Paddle key) { (void)at, (void)key; }
    virtual void keyed(Micros start, Micros end, bool dot, bool by_user) {
        (void)start, (void)end, (void)dot, (void)by_user;
    }
    virtual void decoded(Micros at, uint8_t ch) { (void)at, (void)ch; }
    virtual void spaced(Micros at) { (void)at; }
    virtual void dropped() {}

  protected:
    ~Host() = default;
};

}  // namespace keyer
