/*
 * Schedules Morse codes as timed tones on the host and keeps a short list of those not yet over.
 * play() appends behind the last code, first cutting or dropping what its rules allow, while
 * keyed() and held() cut the list at once and sound directly. The list and the host's tones must
 * agree, so cut_codes() changes both together.
 */
#include "keyer/sounder.h"

namespace keyer {
namespace {

constexpr uint32_t letter_gap_dots = 3;

}  // namespace

void Sounder::quiet_from(Micros at) {
    // The stored moment counts only once something has sounded; before that its zero is no time to
    // compare with.
    quiet_at_ = sounded_ ? later(quiet_at_, at) : at;
    sounded_ = true;
}

void Sounder::emit_tone(Micros now, Micros start, Micros end, uint16_t hz) {
    if (reached(start, end) || hz == 0) return;
    host_.tone(now, start, end, hz);
    quiet_from(end);
}

void Sounder::forget_over(Micros now) {
    uint8_t kept = 0;
    for (uint8_t i = 0; i < code_count_; ++i) {
        // Survivors move down in place and keep their order, which play() needs to find the last
        // code's end.
        if (!reached(now, codes_[i].end)) codes_[kept++] = codes_[i];
    }
    code_count_ = kept;
}

bool Sounder::cut_codes(Micros now, Micros at) {
    // What has sounded cannot be taken back, so a cut lies at now or later.
    at = later(at, now);
    bool changed = false;
    bool cut_sounding = false;
    uint8_t kept = 0;
    for (uint8_t i = 0; i < code_count_; ++i) {
        Code c = codes_[i];
        if (reached(c.start, at)) {
            changed = true;
            continue;
        }
        if (!reached(at, c.end)) {
            c.end = at;
            changed = true;
            cut_sounding = true;
        }
        if (!reached(now, c.end)) codes_[kept++] = c;
    }
    code_count_ = kept;
    if (changed) {
        host_.cut(now, at);
        quiet_at_ = earlier(quiet_at_, at);
    }
    return cut_sounding;
}

Micros Sounder::kept_until(Micros now, bool keep_begun) const {
    Micros until = now;
    for (uint8_t i = 0; i < code_count_; ++i) {
        const Code& c = codes_[i];
        if (c.feedback || (keep_begun && reached(now, c.start))) until = later(until, c.end);
    }
    return until;
}

void Sounder::play(uint8_t code, uint16_t hz, uint16_t wpm, Micros now) {
    const bool feedback = feedback_open_;
    if (feedback) {
        ++feedback_count_;
        last_feedback_ = code;
    }
    const Micros dot = dot_us(wpm);
    // After a cut the new code keeps one dot of silence, so that it is heard as a new one.
    forget_over(now);
    bool cut = false;
    if (cuttable_) cut = cut_codes(now, kept_until(now, false));
    cuttable_ = false;
    // The cut and the feedback count above take effect even for a code without elements. Returning
    // here also keeps the search for the marker bit from running past bit 0.
    if (code < 2) return;
    if (code_count_ == MAX_CODES && feedback) cut_codes(now, kept_until(now, true));
    if (code_count_ == MAX_CODES) return;
    Micros at = cut ? now + dot : now;
    // At 12 wpm a dot is 100 ms, so behind a code ending at 500 ms the next starts at 800 ms.
    if (code_count_ != 0) at = later(at, codes_[code_count_ - 1].end + letter_gap_dots * dot);
    if (!feedback && at - now > MAX_TYPED_WAIT) return;
    Code scheduled{at, at, feedback};
    // The highest 1 bit is the marker and does not sound: 7 is binary 111, two dots.
    int top = 7;
    while ((code >> top & 1) == 0) --top;
    for (int bit = top - 1; bit >= 0; --bit) {
        const Micros length = (code >> bit & 1) ? dot : DASH_DOTS * dot;
        emit_tone(now, at, at + length, hz);
        at += length;
        // Taken before the dot of silence is added, so the letter gap counts from the last tone's
        // end.
        scheduled.end = at;
        at += dot;
    }
    codes_[code_count_++] = scheduled;
}

void Sounder::keyed(uint16_t hz, Micros start, Micros end, Micros now) {
    cut_codes(now, now);  // drops what has sounded too
    cuttable_ = false;
    emit_tone(now, start, end, hz);
}

void Sounder::held(uint16_t hz, Micros start, Micros now) {
    cut_codes(now, now);  // drops what has sounded too
    cuttable_ = false;
    if (hz == 0) return;
    host_.tone_held(now, start, hz);
    held_ = true;
}

void Sounder::release(Micros at, Micros now) {
    // Without a held tone a release must not cut what else is sounding.
    if (!held_) return;
    held_ = false;
    host_.cut(now, at);
    quiet_from(at);
}

}  // namespace keyer
