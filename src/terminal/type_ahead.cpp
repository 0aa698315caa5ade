#include "terminal/type_ahead.h"

#include <algorithm>

namespace terminal {
namespace {

pcmodel::KeyStroke::Kind stroke_kind(KeyEvent event) {
    switch (event) {
        case KeyEvent::press:
            return pcmodel::KeyStroke::Kind::press;
        case KeyEvent::repeat:
            return pcmodel::KeyStroke::Kind::repeat;
        case KeyEvent::release:
            break;
    }
    return pcmodel::KeyStroke::Kind::release;
}

}  // namespace

void TypeAhead::take(pcmodel::Pc& pc, const DecodedKey& key) {
    if (key.event == KeyEvent::release) releases_ = true;
    const uint64_t at = pc.model_time_of(key.stamp_ns);
    // The PC's time is the key's before the key enters it, so that the engine times it right.
    pc.advance_to(at);
    const pcmodel::KeyStroke stroke{key.key_word, stroke_kind(key.event),
                                    std::min(at, pc.now_ns()), releases_};
    // Behind keys still waiting, a key waits too: a capture opened by one of them takes it.
    if (waiting_.empty()) {
        if (pc.offer_stroke(stroke)) return;
        if (stroke.kind == pcmodel::KeyStroke::Kind::release) return;
    }
    if (waiting_.size() >= MAX_KEYS) {
        pc.ring_bell();
        return;
    }
    waiting_.push_back({stroke, waiting_.empty()});
}

bool TypeAhead::hand_next(pcmodel::Pc& pc) {
    while (!waiting_.empty()) {
        Waiting w = waiting_.front();
        waiting_.pop_front();
        if (!w.offered && pc.offer_stroke(w.stroke)) continue;
        if (w.stroke.kind == pcmodel::KeyStroke::Kind::release) continue;
        pc.push_key(w.stroke.key_word);
        return true;
    }
    return false;
}

}  // namespace terminal
