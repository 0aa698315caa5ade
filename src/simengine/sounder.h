// What the engine sounds, in model time: the codes setup plays and the sidetone of keying,
// handed to the tone sinks as timed tones.
//
// A code that arrives while another still sounds waits its turn, three dots after it (the
// gap between letters), so the two feedback tones of one action are both heard. A feedback
// tone (a code between ENG_SOUND_OPEN and ENG_SOUND_CLOSE) always sounds whole, however slow
// the speed: the user learns from it what an action did. ENG_FLUSH marks what the test screen
// typed as one that the next sound may cut: the next key stops the rest of the last one and
// sounds a dot later, or after the feedback tones still to come. Keying cuts any code at once.
// The queue is bounded by count, not time: with MAX_CODES codes sounding and waiting, typed
// codes that have not begun make room for a feedback tone, and only then is a new code
// dropped; a typed code that would wait more than MAX_TYPED_WAIT_NS is dropped too, as an echo
// that late tells nothing. None of this blocks the program: every call returns at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simengine/tone_sink.h"

namespace simengine {

class Sounder {
  public:
    // The one sounding and those waiting behind it: far more than a person's actions queue.
    static constexpr size_t MAX_CODES = 8;
    static constexpr uint64_t MAX_TYPED_WAIT_NS = 2'000'000'000;
    static constexpr uint8_t OK_TONE = 7;
    static constexpr uint8_t ERROR_TONE = 115;

    void add_sink(ToneSink* sink) { sinks_.push_back(sink); }

    void open() { feedback_open_ = true; }
    void close() { feedback_open_ = false; }
    void play(uint8_t code, uint16_t hz, uint16_t wpm, uint64_t now_ns);
    void flush() { cuttable_ = true; }
    // A keyed element of the sidetone; end_ns TONE_HELD while a switch is held.
    void keyed(uint16_t hz, uint64_t start_ns, uint64_t end_ns, uint64_t now_ns);
    // A held switch opened.
    void release(uint64_t at_ns, uint64_t now_ns);

    // Model time when everything scheduled has sounded (0: nothing ever did).
    uint64_t quiet_at_ns() const { return quiet_at_ns_; }
    // Feedback tones (a code between ENG_SOUND_OPEN and ENG_SOUND_CLOSE), counted, and the
    // code of the last one.
    uint32_t feedback_count() const { return feedback_count_; }
    uint8_t last_feedback() const { return last_feedback_; }

  private:
    struct Code {
        uint64_t start_ns;
        uint64_t end_ns;
        bool feedback;
    };

    void forget_over(uint64_t now_ns);
    // Codes that begin from at_ns on go, one sounding then ends there; true when one sounding
    // was cut.
    bool cut_codes(uint64_t now_ns, uint64_t at_ns);
    // The end of the last feedback tone, or of the last code that has begun as well: what
    // must stay.
    uint64_t kept_until(uint64_t now_ns, bool keep_begun) const;
    void emit_tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz);

    std::vector<ToneSink*> sinks_;
    std::array<Code, MAX_CODES> codes_{};  // in order, none over
    size_t code_count_ = 0;
    uint64_t quiet_at_ns_ = 0;
    bool cuttable_ = false;
    bool feedback_open_ = false;
    bool held_ = false;
    uint32_t feedback_count_ = 0;
    uint8_t last_feedback_ = 0;
};

}  // namespace simengine
