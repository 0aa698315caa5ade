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
    if (end_ns != TONE_HELD) quiet_at_ns_ = std::max(quiet_at_ns_, end_ns);
}

void Sounder::cut_codes(uint64_t now_ns) {
    if (codes_until_ns_ <= now_ns) return;
    for (ToneSink* s : sinks_) s->cut(now_ns, now_ns);
    codes_until_ns_ = now_ns;
    quiet_at_ns_ = std::min(quiet_at_ns_, now_ns);
}

void Sounder::play(uint8_t code, uint16_t hz, uint16_t wpm, uint64_t now_ns) {
    if (feedback_open_) {
        ++feedback_count_;
        last_feedback_ = code;
    }
    const uint64_t dot = dot_ns_at(wpm);
    // After a cut the new code keeps one dot of silence, so that it is heard as a new one.
    const bool cut = cuttable_ && codes_until_ns_ > now_ns;
    if (cut) cut_codes(now_ns);
    cuttable_ = false;
    if (code < 2) return;
    uint64_t at = cut ? now_ns + dot : now_ns;
    if (codes_until_ns_ > now_ns) at = codes_until_ns_ + letter_gap_dots * dot;
    if (at - now_ns > MAX_WAIT_NS) return;
    int top = 7;
    while ((code >> top & 1) == 0) --top;
    for (int bit = top - 1; bit >= 0; --bit) {
        const uint64_t length = (code >> bit & 1) ? dot : DASH_DOTS * dot;
        emit_tone(now_ns, at, at + length, hz);
        at += length;
        codes_until_ns_ = at;
        at += dot;
    }
}

void Sounder::keyed(uint16_t hz, uint64_t start_ns, uint64_t end_ns, uint64_t now_ns) {
    cut_codes(now_ns);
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
