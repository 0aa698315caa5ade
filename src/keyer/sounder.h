// What the engine sounds: the codes setup plays and the sidetone of keying, handed to the
// host as timed tones.
//
// A code that arrives while another still sounds waits its turn, three dots after it (the
// gap between letters), so the two feedback tones of one action are both heard. A feedback
// tone (a code between ENG_SOUND_OPEN and ENG_SOUND_CLOSE) always sounds whole, however slow
// the speed: the user learns from it what an action did. ENG_FLUSH marks what the test screen
// typed as one that the next sound may cut: the next key stops the rest of the last one and
// sounds a dot later, or after the feedback tones still to come. Keying cuts any code at once.
// The queue is bounded by count, not time: with MAX_CODES codes sounding and waiting, typed
// codes that have not begun make room for a feedback tone, and only then is a new code
// dropped; a typed code that would wait more than MAX_TYPED_WAIT is dropped too, as an echo
// that late tells nothing. None of this blocks: every call returns at once.
#pragma once

#include <cstdint>

#include "keyer/clock.h"
#include "keyer/host.h"

namespace keyer {

class Sounder {
  public:
    // The one sounding and those waiting behind it: far more than a person's actions queue.
    static constexpr uint8_t MAX_CODES = 8;
    static constexpr Micros MAX_TYPED_WAIT = 2'000'000;
    static constexpr uint8_t OK_TONE = 7;
    static constexpr uint8_t ERROR_TONE = 115;

    constexpr explicit Sounder(Host& host) : host_(host) {}

    void open() { feedback_open_ = true; }
    void close() { feedback_open_ = false; }
    void play(uint8_t code, uint16_t hz, uint16_t wpm, Micros now);
    // A feedback tone of the engine's own, whatever setup has opened.
    void play_feedback(uint8_t code, uint16_t hz, uint16_t wpm, Micros now) {
        const bool was_open = feedback_open_;
        feedback_open_ = true;
        play(code, hz, wpm, now);
        feedback_open_ = was_open;
    }
    void flush() { cuttable_ = true; }
    // A keyed element of the sidetone.
    void keyed(uint16_t hz, Micros start, Micros end, Micros now);
    // A tone that lasts while a key is held, from `start` (which may lie ahead)...
    void held(uint16_t hz, Micros start, Micros now);
    // ...until it is let go at `at`.
    void release(Micros at, Micros now);
    // As time passes: what has sounded is forgotten, so that no code kept grows older than half
    // the clock's range (36 minutes) and comes to read as one ahead.
    void tick(Micros now) { forget_over(now); }

    // When everything scheduled has sounded; false when nothing ever did. Like any moment, it
    // reads as ahead once more than half the clock's range has passed since.
    bool quiet_at(Micros& at) const {
        at = quiet_at_;
        return sounded_;
    }
    // Feedback tones (a code between ENG_SOUND_OPEN and ENG_SOUND_CLOSE), counted, and the
    // code of the last one.
    uint32_t feedback_count() const { return feedback_count_; }
    uint8_t last_feedback() const { return last_feedback_; }

  private:
    struct Code {
        Micros start;
        Micros end;
        bool feedback;
    };

    void forget_over(Micros now);
    // Codes that begin from `at` on go, one sounding then ends there; true when one sounding
    // was cut.
    bool cut_codes(Micros now, Micros at);
    // The end of the last feedback tone, or of the last code that has begun as well: what
    // must stay.
    Micros kept_until(Micros now, bool keep_begun) const;
    void emit_tone(Micros now, Micros start, Micros end, uint16_t hz);
    void quiet_from(Micros at);

    Host& host_;
    Code codes_[MAX_CODES] = {};  // in order, none over
    uint8_t code_count_ = 0;
    Micros quiet_at_ = 0;
    bool sounded_ = false;
    bool cuttable_ = false;
    bool feedback_open_ = false;
    bool held_ = false;
    uint32_t feedback_count_ = 0;
    uint8_t last_feedback_ = 0;
};

}  // namespace keyer
