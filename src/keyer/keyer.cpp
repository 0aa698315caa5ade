#include "keyer/keyer.h"

#include "keyer/key_words.h"
#include "keyer/morse.h"

namespace keyer {
namespace {

constexpr uint32_t single_window_dots = DASH_DOTS;
// Presses alone wait their turn, but no more of them than a letter holds: a terminal's
// auto-repeat of a held key must not queue minutes of tone.
constexpr uint32_t max_queued_dots = 7 * (DASH_DOTS + 1);

}  // namespace

Paddle Keyer::paddle_for_key(uint16_t code) const {
    const KeyMap& map = settings_.key_map;
    if (settings_.key_interface != KBD_INTERFACE || code == 0) return Paddle::none;
    if (settings_.key_count == 1) return code == map[0] ? Paddle::single : Paddle::none;
    if (code == map[1]) return Paddle::dot;
    if (code == map[2]) return Paddle::dash;
    return Paddle::none;
}

Paddle Keyer::paddle_for_switch(uint16_t closed_switch) const {
    const KeyMap& map = settings_.key_map;
    if (settings_.key_interface == KBD_INTERFACE) return Paddle::none;
    if (settings_.key_count == 1) return (map[3] & closed_switch) ? Paddle::single : Paddle::none;
    if (map[4] & closed_switch) return Paddle::dot;
    if (map[5] & closed_switch) return Paddle::dash;
    return Paddle::none;
}

bool Keyer::key_stroke(uint16_t code, Stroke s, bool timed, Micros at) {
    const Paddle paddle = paddle_for_key(code);
    if (paddle == Paddle::none) return false;
    // Where releases come, a held key is one stroke however the keyboard repeats it.
    if (s == Stroke::repeat && timed) return true;
    return stroke(paddle, s != Stroke::release, timed, at);
}

bool Keyer::switch_stroke(uint16_t closed_switch, Stroke s, bool timed, Micros at) {
    const Paddle paddle = paddle_for_switch(closed_switch);
    if (paddle == Paddle::none) return false;
    if (s == Stroke::repeat && timed) return true;
    return stroke(paddle, s != Stroke::release, timed, at);
}

bool Keyer::stroke(Paddle paddle, bool down, bool timed, Micros at) {
    at = earlier(at, host_.now());
    settle(at);  // what came due before the stroke happens first
    down ? host_.pressed(at, paddle) : host_.released(at, paddle);
    if (!timed) {
        if (down) press_untimed(paddle, at);
    } else if (down) {
        press(paddle, at);
    } else {
        release(paddle, at);
    }
    return true;
}

void Keyer::press(Paddle paddle, Micros at) {
    switch (paddle) {
        case Paddle::single:
            if (held_ == Held::none) hold(Held::single, at, at);
            break;
        case Paddle::dot:
            dot_down_ = true;
            if (held_ == Held::none && is_free(at)) {
                start_element(true, at);
            } else {
                dot_memory_ = true;
            }
            break;
        case Paddle::dash:
            if (!iambic()) {
                // A Bug's dash is a straight contact: it sounds for as long as it is held,
                // after the dot that sounds and its gap; the silence after the contact's own
                // opening is the operator's.
                if (held_ == Held::none) hold(Held::dash, straight_gap_ ? at : free_from(at), at);
                break;
            }
            dash_down_ = true;
            if (is_free(at)) {
                start_element(false, at);
            } else {
                dash_memory_ = true;
            }
            break;
        case Paddle::none:
            break;
    }
}

void Keyer::release(Paddle paddle, Micros at) {
    switch (paddle) {
        case Paddle::single:
            if (held_ == Held::single) end_hold(at, at - pressed_at_);
            break;
        case Paddle::dot:
            dot_down_ = false;
            break;
        case Paddle::dash:
            if (iambic()) {
                dash_down_ = false;
            } else if (held_ == Held::dash) {
                end_hold(at, at - pressed_at_);
            }
            break;
        case Paddle::none:
            break;
    }
}

void Keyer::end_hold(Micros at, Micros length) {
    // A contact queued behind an element sounds from that element's gap, as long as it was
    // held.
    const Micros end = held_since_ + length;
    const bool is_dot = length < HELD_DASH_DOTS * dot();
    const bool straight = held_ == Held::single;
    held_ = Held::none;
    add(is_dot);
    last_dot_ = is_dot;
    spaced_until(straight ? end : end + dot());
    straight_gap_ = !straight;
    ends_at(end);
    host_.keyed(held_since_, end, is_dot, true);
    sounder_.release(end, later(at, host_.now()));
}

void Keyer::press_untimed(Paddle paddle, Micros at) {
    const Micros dot = this->dot();
    if (!is_free(at + max_queued_dots * dot)) return;
    if (paddle != Paddle::single) {
        start_element(paddle == Paddle::dot, free_from(at));
        return;
    }
    if (pending_) {
        // The second press inside the window: a dash, sounding from it.
        pending_ = false;
        start_element(false, free_from(at));
        return;
    }
    pending_ = true;
    pending_until_ = at + single_window_dots * dot;
    letter_open_ = true;
    space_armed_ = false;
    space_lit_ = false;
}

void Keyer::decide_pending(Micros now) {
    if (!pending_ || !reached(now, pending_until_)) return;
    pending_ = false;
    // No second press came: a dot, as soon as the window closed.
    Micros start = free_from(pending_until_);
    // More than a dot behind: after a stop of the whole program. One ahead, behind elements
    // queued, waits its turn.
    if (static_cast<int32_t>(now - start) > static_cast<int32_t>(dot())) start = now;
    start_element(true, start);
}

void Keyer::hold(Held what, Micros from, Micros pressed) {
    held_ = what;
    held_since_ = from;
    pressed_at_ = pressed;
    letter_open_ = true;
    space_armed_ = false;
    space_lit_ = false;
    sounder_.held(settings_.tone_hz, from, host_.now());
}

void Keyer::start_element(bool is_dot, Micros start) {
    const Micros end = start + (is_dot ? 1 : DASH_DOTS) * dot();
    add(is_dot);
    last_dot_ = is_dot;
    straight_gap_ = false;
    (is_dot ? dot_memory_ : dash_memory_) = false;
    // Mode B: the paddle opposite is latched when it is closed as the element begins, as it
    // is when pressed during it.
    if (iambic() && settings_.iambic == IAMBIC_B) {
        if (is_dot && dash_down_) dash_memory_ = true;
        if (!is_dot && dot_down_) dot_memory_ = true;
    }
    spaced_until(end + dot());
    ends_at(end);
    host_.keyed(start, end, is_dot, false);
    sounder_.keyed(settings_.tone_hz, start, end, host_.now());
}

bool Keyer::element_follows() const {
    return dot_memory_ || dash_memory_ || dot_down_ || dash_down_;
}

bool Keyer::next_is_dot() const {
    if (dot_memory_ && dash_memory_) return !last_dot_;
    if (dot_memory_ || dash_memory_) return dot_memory_;
    if (dot_down_ && dash_down_) return !last_dot_;
    return dot_down_;
}

void Keyer::add(bool dot) {
    uint8_t code = element();
    if (code < 2) code = MORSE_EMPTY;
    if (code & 0x80) {
        overflow_ = true;  // a byte holds seven elements: this letter cannot be decoded
    } else {
        set_element(static_cast<uint8_t>(code << 1 | (dot ? 1 : 0)));
    }
    letter_open_ = true;
    space_armed_ = false;
    space_lit_ = false;
}

void Keyer::ends_at(Micros end) {
    const Micros half_dot = dot() / 2;
    letter_due_ = end + settings_.letter_timeout_half_dots * half_dot;
    space_due_ = end + settings_.space_timeout_half_dots * half_dot;
}

void Keyer::spaced_until(Micros at) {
    free_at_ = at;
    spacing_ = true;
}

void Keyer::settle(Micros now) {
    // Once passed, the spacing is forgotten: a moment long past may read as ahead on a clock
    // that wraps.
    if (spacing_ && reached(now, free_at_)) spacing_ = false;
    decide_pending(now);
    // Held paddles and remembered presses start their elements on time, one after another.
    while (held_ == Held::none && element_follows() && is_free(now)) {
        // After a stop of the whole program (Ctrl-Z) nothing is made up for.
        const Micros start = !spacing_ || now - free_at_ > dot() ? now : free_at_;
        start_element(next_is_dot(), start);
    }
    if (letter_open_ && !pending_ && held_ == Held::none && !element_follows() &&
        reached(now, letter_due_)) {
        decode(now);
    }
    if (space_armed_ && reached(now, space_due_)) {
        space_armed_ = false;
        space_lit_ = false;
        host_.spaced(now);
        type(SPACE_KEY_WORD);
    }
}

void Keyer::decode(Micros now) {
    const uint8_t ch = overflow_ ? 0 : char_for_morse(element());
    set_element(0);
    letter_open_ = false;
    overflow_ = false;
    host_.decoded(now, ch);
    if (ch == 0) return;  // no character has this pattern: nothing is typed
    type(key_word_for_char(ch));
    space_armed_ = settings_.space_timeout_half_dots != 0;
    space_lit_ = space_armed_;
}

void Keyer::type(uint16_t key_word) {
    // Straight into the BIOS buffer, past the keyboard hooks, as a typed key would arrive.
    host_.type_key(key_word);
    ++keys_typed_;
    recent_[recent_next_] = static_cast<char>(key_word & 0xFF);
    recent_next_ = recent_next_ + 1 == RECENT ? 0 : static_cast<uint8_t>(recent_next_ + 1);
    if (recent_length_ < RECENT) ++recent_length_;
}

bool Keyer::next_due(Micros& at) const {
    bool any = false;
    auto consider = [&](Micros due) {
        at = any ? earlier(at, due) : due;
        any = true;
    };
    if (pending_) consider(pending_until_);
    if (held_ == Held::none) {
        if (element_follows()) {
            consider(free_from(host_.now()));
        } else if (letter_open_ && !pending_) {
            consider(letter_due_);
        }
    }
    if (space_armed_) consider(space_due_);
    return any;
}

void Keyer::reset() {
    if (letter_open_) {
        host_.dropped();
        set_element(0);
    }
    letter_open_ = false;
    overflow_ = false;
    pending_ = false;
    dot_down_ = dash_down_ = dot_memory_ = dash_memory_ = false;
    if (held_ != Held::none) sounder_.release(host_.now(), host_.now());
    held_ = Held::none;
    drop_space();
}

void Keyer::drop_space() {
    if (!space_armed_) return;
    space_armed_ = false;
    space_lit_ = false;
}

}  // namespace keyer
