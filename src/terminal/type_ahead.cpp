/*
 * Each decoded key becomes a stroke that goes through offer, either straight to the PC or to the
 * back of a queue that hand_next empties from the front. Beside the queue runs a list of held
 * keys, kept only once releases are known to arrive; let_go_overdue makes up releases from it and
 * sends them the same way.
 */
#include "terminal/type_ahead.h"

#include <algorithm>
#include <cstddef>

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
    // Capped at the PC's clock, so no stroke, and no last_ns taken from it, lies ahead of now_ns.
    const pcmodel::KeyStroke stroke{key.key_word, stroke_kind(key.event), std::min(at, pc.now_ns()),
                                    releases_};
    const auto held = std::find_if(held_.begin(), held_.end(),
                                   [&](const Held& h) { return h.key_word == key.key_word; });
    if (stroke.kind == pcmodel::KeyStroke::Kind::release) {
        if (held != held_.end()) held_.erase(held);
    } else if (releases_ && held != held_.end()) {
        // A second press only renews the time: one entry per key word, so one release clears it.
        held->last_ns = stroke.at_ns;
    } else if (releases_) {
        held_.push_back({key.key_word, stroke.at_ns});
    }
    offer(pc, stroke);
}

uint64_t TypeAhead::next_deadline_ns() const {
    uint64_t next = UINT64_MAX;
    for (const Held& h : held_) next = std::min(next, h.last_ns + max_hold_ns);
    return next;
}

void TypeAhead::let_go_overdue(pcmodel::Pc& pc) {
    for (size_t i = 0; i < held_.size();) {
        // Due exactly at the deadline: last_ns of 1 s is let go at 6 s. The index stays after an
        // erase, as the next key moves into its place.
        if (pc.now_ns() - held_[i].last_ns < max_hold_ns) {
            ++i;
            continue;
        }
        const uint16_t key_word = held_[i].key_word;
        held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(i));
        offer(pc, {key_word, pcmodel::KeyStroke::Kind::release, pc.now_ns(), true});
    }
}

void TypeAhead::offer(pcmodel::Pc& pc, const pcmodel::KeyStroke& stroke) {
    // Behind keys still waiting, a key waits too: a capture opened by one of them takes it.
    if (waiting_.empty()) {
        if (pc.offer_stroke(stroke)) return;
        if (stroke.kind == pcmodel::KeyStroke::Kind::release) return;
    }
    if (waiting_.size() >= MAX_KEYS) {
        pc.ring_bell();
        return;
    }
    // The flag is read before the push: true only for a stroke just refused above, which hand_next
    // must not offer again.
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
