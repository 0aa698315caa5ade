/*
 * Schedules Morse codes and sidetone as timed tones for the sinks. play() drops finished codes,
 * cuts what may be cut, finds the new code's start behind the last one queued and emits its
 * elements at once. keyed() cuts the queue and sounds immediately, and release() ends a held tone.
 * The queue stays in time order, so its last entry is the one that ends last.
 */
#include "simengine/sounder.h"

#include <algorithm>

#include "simengine/morse.h"

namespace simengine {
namespace {

constexpr uint64_t letter_gap_dots = 3;

}  // namespace

void Sounder::emit_tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) {
    if (end_ns <= start_ns || hz == 0) return;
    for (ToneSink* s : sinks_) s->tone(now_ns, start_ns, end_ns, hz);
    // A held tone has no known end yet; release() accounts for it.
    if (end_ns != TONE_HELD) quiet_at_ns_ = std::max(quiet_at_ns_, end_ns);
}

void Sounder::forget_over(uint64_t now_ns) {
    const Code* end = std::remove_if(codes_.begin(), codes_.begin() + code_count_,
                                     [&](const Code& c) { return c.end_ns <= now_ns; });
    code_count_ = static_cast<size_t>(end - codes_.begin());
}

bool Sounder::cut_codes(uint64_t now_ns, uint64_t at_ns) {
    at_ns = std::max(at_ns, now_ns);
    bool changed = false;
    bool cut_sounding = false;
    size_t kept = 0;
    for (size_t i = 0; i < code_count_; ++i) {
        Code c = codes_[i];
        // Survivors move down in place; kept never passes i, so no unread entry is overwritten.
        if (c.start_ns >= at_ns) {
            changed = true;
            continue;
        }
        if (c.end_ns > at_ns) {
            c.end_ns = at_ns;
            changed = true;
            cut_sounding = true;
        }
        if (c.end_ns > now_ns) codes_[kept++] = c;
    }
    code_count_ = kept;
    if (changed) {
        for (ToneSink* s : sinks_) s->cut(now_ns, at_ns);
        quiet_at_ns_ = std::min(quiet_at_ns_, at_ns);
    }
    return cut_sounding;
}

uint64_t Sounder::kept_until(uint64_t now_ns, bool keep_begun) const {
    uint64_t until = now_ns;
    for (size_t i = 0; i < code_count_; ++i) {
        const Code& c = codes_[i];
        if (c.feedback || (keep_begun && c.start_ns <= now_ns)) until = std::max(until, c.end_ns);
    }
    return until;
}

void Sounder::play(uint8_t code, uint16_t hz, uint16_t wpm, uint64_t now_ns) {
    const bool feedback = feedback_open_;
    if (feedback) {
        ++feedback_count_;
        last_feedback_ = code;
    }
    const uint64_t dot = dot_ns_at(wpm);
    // After a cut the new code keeps one dot of silence, so that it is heard as a new one.
    forget_over(now_ns);
    bool cut = false;
    if (cuttable_) cut = cut_codes(now_ns, kept_until(now_ns, false));
    cuttable_ = false;
    // Codes 0 and 1 hold no elements, and 0 would never end the search for the top bit below. They
    // have still used up the flush mark by now.
    if (code < 2) return;
    // Only codes that have not begun, and come after the last feedback tone, give way. If all
    // eight are feedback, the new code is dropped.
    if (code_count_ == MAX_CODES && feedback) cut_codes(now_ns, kept_until(now_ns, true));
    if (code_count_ == MAX_CODES) return;
    uint64_t at = cut ? now_ns + dot : now_ns;
    // With a 60 ms dot, a last code ending at 500 ms lets this one start at 680 ms.
    if (code_count_ != 0) at = std::max(at, codes_[code_count_ - 1].end_ns + letter_gap_dots * dot);
    if (!feedback && at - now_ns > MAX_TYPED_WAIT_NS) return;
    Code scheduled{at, at, feedback};
    // The top set bit only marks the length; below it 1 is a dot and 0 a dash. So 115, binary
    // 1110011, sounds dot dot dash dash dot dot.
    int top = 7;
    while ((code >> top & 1) == 0) --top;
    for (int bit = top - 1; bit >= 0; --bit) {
        const uint64_t length = (code >> bit & 1) ? dot : DASH_DOTS * dot;
        emit_tone(now_ns, at, at + length, hz);
        at += length;
        // Taken before the gap is added, so the next letter's three dots count from the end of the
        // last tone.
        scheduled.end_ns = at;
        at += dot;
    }
    codes_[code_count_++] = scheduled;
}

void Sounder::keyed(uint16_t hz, uint64_t start_ns, uint64_t end_ns, uint64_t now_ns) {
    forget_over(now_ns);
    // The cut must precede the new tone, or the sinks would be told to cut after receiving it.
    cut_codes(now_ns, now_ns);
    cuttable_ = false;
    emit_tone(now_ns, start_ns, end_ns, hz);
    if (end_ns == TONE_HELD) held_ = true;
}

void Sounder::release(uint64_t at_ns, uint64_t now_ns) {
    if (!held_) return;
    held_ = false;
    for (ToneSink* s : sinks_) s->cut(now_ns, at_ns);
    quiet_at_ns_ = std::max(quiet_at_ns_, at_ns);
}

}  // namespace simengine
