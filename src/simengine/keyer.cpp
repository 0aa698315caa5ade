/*
 * Turns key and switch strokes into Morse elements, and finished letters into typed characters. A
 * stroke is mapped to a paddle, everything already due is settled, and then the press or release
 * starts, holds or ends an element. Each element is added to the live byte in PC memory, sounded,
 * logged and metered, and moves the letter and space due times. tick() must keep running between
 * strokes, since settle() is what repeats held elements, decodes the letter and types the blank;
 * next_due_ns() tells when that is next needed.
 */
#include "simengine/keyer.h"

#include <algorithm>

#include "pcmodel/keyboard_layout.h"
#include "simengine/key_words.h"
#include "simengine/morse.h"
#include "simengine/switches.h"

namespace simengine {
namespace {

constexpr uint64_t single_window_dots = DASH_DOTS;
// Room for seven dashes, each with its dot of silence: 7 * (3 + 1) = 28 dots.
constexpr uint64_t max_queued_dots = 7 * (DASH_DOTS + 1);
// One element in the form add() builds: a leading 1, then 1 for a dot or 0 for a dash.
constexpr uint8_t keyed_dot = 0b11;
constexpr uint8_t keyed_dash = 0b10;

}  // namespace

uint64_t Keyer::dot_ns() const {
    return dot_ns_at(settings_.wpm);
}

uint8_t Keyer::element() const {
    return pc_.memory().read8(element_.segment, element_.offset);
}

// The letter has no copy in this class, so a write here changes what decode() will look up.
void Keyer::set_element(uint8_t code) {
    pc_.memory().write8(element_.segment, element_.offset, code);
}

// Off the keyboard interface a key stands in for a switch and goes through the switch masks.
// Otherwise key_map[0] is the single key, [1] the dot and [2] the dash.
Keyer::Paddle Keyer::paddle_for_key(uint16_t key_code) const {
    const auto& map = settings_.key_map;
    if (settings_.key_interface != KBD_INTERFACE) {
        const uint16_t closed = switch_for_key(key_code);
        return closed == 0 ? Paddle::none : paddle_for_switch(closed);
    }
    if (settings_.key_count == 1) return key_code == map[0] ? Paddle::single : Paddle::none;
    if (key_code == map[1]) return Paddle::dot;
    if (key_code == map[2]) return Paddle::dash;
    return Paddle::none;
}

// Entries 3 to 5 are masks tested by side: single, dot, dash. A side present in both two-key masks
// counts as the dot.
Keyer::Paddle Keyer::paddle_for_switch(uint16_t closed_switch) const {
    const auto& map = settings_.key_map;
    const uint16_t side = side_of(closed_switch);
    if (settings_.key_count == 1) return (map[3] & side) ? Paddle::single : Paddle::none;
    if (map[4] & side) return Paddle::dot;
    if (map[5] & side) return Paddle::dash;
    return Paddle::none;
}

bool Keyer::key_stroke(const pcmodel::KeyStroke& s) {
    using Kind = pcmodel::KeyStroke::Kind;
    // Any key's release counts, even one that does not key, and reset() leaves the flag set.
    if (s.kind == Kind::release) releases_seen_ = true;
    const PressedKey key = pressed_key(s.key_word);
    // With Shift, Ctrl or Alt the key types as usual, so that ':' and '"' stay at hand.
    if (key.code == 0 || !key.plain) return false;
    const Paddle paddle = paddle_for_key(key.code);
    if (paddle == Paddle::none) return false;
    // Where releases come, a held key is one stroke however the terminal repeats it.
    const bool timed = releases_seen_ || s.release_follows;
    // Answering true takes the repeat, so it neither keys nor types.
    if (s.kind == Kind::repeat && timed) return true;
    return stroke(paddle, s.kind != Kind::release, timed, s.at_ns);
}

bool Keyer::switch_changed(uint16_t closed_switch, bool down, uint64_t at_ns) {
    if (settings_.key_interface != GAME_INTERFACE) return false;
    const Paddle paddle = paddle_for_switch(closed_switch);
    if (paddle == Paddle::none) return false;
    return stroke(paddle, down, true, at_ns);
}

bool Keyer::stroke(Paddle paddle, bool down, bool timed, uint64_t at_ns) {
    // A time ahead of the clock would make settle() decode a letter or start an element too early.
    at_ns = std::min(at_ns, pc_.now_ns());
    settle(at_ns);  // what came due before the stroke happens first
    const KeyingKey key = paddle == Paddle::single ? KeyingKey::single
                          : paddle == Paddle::dot  ? KeyingKey::dot
                                                   : KeyingKey::dash;
    down ? meter_.pressed(at_ns, key) : meter_.released(at_ns, key);
    if (!timed) {
        if (down) press_untimed(paddle, at_ns);
    } else if (down) {
        press(paddle, at_ns);
    } else {
        release(paddle, at_ns);
    }
    return true;
}

void Keyer::press(Paddle paddle, uint64_t at_ns) {
    switch (paddle) {
        case Paddle::single:
            if (held_ == Held::none) hold(Held::single, at_ns);
            break;
        case Paddle::dot:
            dot_down_ = true;
            // During an element, its silence or a held Bug dash the press is only remembered;
            // settle() starts it once the way is free.
            if (held_ == Held::none && at_ns >= free_at_ns_) {
                start_element(true, at_ns);
            } else {
                dot_memory_ = true;
            }
            break;
        case Paddle::dash:
            if (!iambic()) {
                // A Bug's dash is the key itself, after the element that sounds.
                if (held_ == Held::none) hold(Held::dash, std::max(at_ns, free_at_ns_));
                break;
            }
            dash_down_ = true;
            if (at_ns >= free_at_ns_) {
                start_element(false, at_ns);
            } else {
                dash_memory_ = true;
            }
            break;
        case Paddle::none:
            break;
    }
}

void Keyer::release(Paddle paddle, uint64_t at_ns) {
    const uint64_t now = pc_.now_ns();
    const uint64_t dot = dot_ns();
    switch (paddle) {
        case Paddle::single: {
            if (held_ != Held::single) break;
            held_ = Held::none;
            // At 20 wpm a dot is 60 ms, so a hold of 119 ms is a dot and one of 120 ms a dash.
            const bool is_dot = at_ns - held_since_ns_ < HELD_DASH_DOTS * dot;
            add(is_dot);
            sounds_.add({SoundRecord::Kind::keyed, is_dot ? keyed_dot : keyed_dash,
                         settings_.tone_hz, settings_.wpm, held_since_ns_});
            element_end_ns_ = at_ns;
            // No dot of silence is added: with one key the operator makes the gaps.
            free_at_ns_ = at_ns;
            ends_at(at_ns);
            meter_.keyed(held_since_ns_, at_ns, is_dot);
            sounder_.release(at_ns, now);
            break;
        }
        case Paddle::dot:
            // The memory is left alone, so a tap released before its turn still sounds.
            dot_down_ = false;
            break;
        case Paddle::dash: {
            if (iambic()) {
                dash_down_ = false;
                break;
            }
            if (held_ != Held::dash) break;
            held_ = Held::none;
            // Released before it could sound: it still sounds as the shortest element.
            const uint64_t end = std::max(at_ns, held_since_ns_ + dot);
            add(false);
            sounds_.add({SoundRecord::Kind::keyed, keyed_dash, settings_.tone_hz, settings_.wpm,
                         held_since_ns_});
            last_dot_ = false;
            element_end_ns_ = end;
            // Unlike the single key, the Bug's dash is followed by a forced dot of silence.
            free_at_ns_ = end + dot;
            ends_at(end);
            meter_.keyed(held_since_ns_, end, false);
            sounder_.release(end, now);
            break;
        }
        case Paddle::none:
            break;
    }
}

void Keyer::press_untimed(Paddle paddle, uint64_t at_ns) {
    const uint64_t now = pc_.now_ns();
    const uint64_t dot = dot_ns();
    if (paddle == Paddle::single) {
        // stroke() has settled up to this press, so an expired window is already closed and an
        // open one means the second press came in time.
        if (single_open_) {
            // Clears the lowest bit, the element added last: 0b101 (dash, dot) becomes 0b100
            // (dash, dash).
            set_element(static_cast<uint8_t>(element() & ~1u));
            single_open_ = false;
            sounds_.add(
                {SoundRecord::Kind::keyed, keyed_dash, settings_.tone_hz, settings_.wpm, at_ns});
            // The dot sounding since the first press becomes a dash of three dots from it.
            sounder_.keyed(settings_.tone_hz, at_ns, single_until_ns_, now);
            ends_at(single_until_ns_);
            // The dash is metered over the whole window, which began three dots before its end, at
            // the first press.
            meter_.keyed(single_until_ns_ - single_window_dots * dot, single_until_ns_, false);
        } else {
            add(true);
            single_open_ = true;
            single_until_ns_ = at_ns + single_window_dots * dot;
            sounds_.add(
                {SoundRecord::Kind::keyed, keyed_dot, settings_.tone_hz, settings_.wpm, at_ns});
            sounder_.keyed(settings_.tone_hz, at_ns, at_ns + dot, now);
            // Until the window closes this may be a dash's start: the timeouts run from there.
            ends_at(single_until_ns_);
            meter_.keyed(at_ns, single_until_ns_, true);
        }
        return;
    }
    // Presses wait their turn, but no more of them than a letter holds: a terminal's
    // auto-repeat of a held key must not queue minutes of tone.
    if (free_at_ns_ > at_ns + max_queued_dots * dot) return;
    start_element(paddle == Paddle::dot, std::max(at_ns, free_at_ns_));
}

void Keyer::hold(Held what, uint64_t from_ns) {
    held_ = what;
    held_since_ns_ = from_ns;
    // Opens the letter before release() adds its element, so busy() holds during the tone.
    // Disarming the space keeps the new letter in the same word as the last.
    letter_open_ = true;
    space_armed_ = false;
    space_lit_ = false;
    sounder_.keyed(settings_.tone_hz, from_ns, TONE_HELD, pc_.now_ns());
}

void Keyer::start_element(bool is_dot, uint64_t start_ns) {
    const uint64_t dot = dot_ns();
    // A dash started at 0 at 20 wpm ends at 180 ms, and the next element may start at 240 ms.
    const uint64_t end = start_ns + (is_dot ? 1 : DASH_DOTS) * dot;
    add(is_dot);
    last_dot_ = is_dot;
    (is_dot ? dot_memory_ : dash_memory_) = false;
    element_end_ns_ = end;
    free_at_ns_ = end + dot;
    ends_at(end);
    meter_.keyed(start_ns, end, is_dot);
    sounds_.add({SoundRecord::Kind::keyed, is_dot ? keyed_dot : keyed_dash, settings_.tone_hz,
                 settings_.wpm, start_ns});
    sounder_.keyed(settings_.tone_hz, start_ns, end, pc_.now_ns());
}

bool Keyer::element_follows() const {
    return dot_memory_ || dash_memory_ || dot_down_ || dash_down_;
}

// Remembered presses go before held keys, so a dot tapped while the dash is held comes next and
// the dashes then resume. When both sides ask equally, the opposite of the last element is chosen,
// which gives the alternation.
bool Keyer::next_is_dot() const {
    if (dot_memory_ && dash_memory_) return !last_dot_;
    if (dot_memory_ || dash_memory_) return dot_memory_;
    if (dot_down_ && dash_down_) return !last_dot_;
    return dot_down_;
}

void Keyer::add(bool dot) {
    uint8_t code = element();
    // decode() leaves 0, and neither 0 nor 1 holds an element, so the leading 1 is put in place
    // before the first shift.
    if (code < 2) code = MORSE_EMPTY;
    // The leading 1 has reached the top bit, and another shift would push it out. A dot followed
    // by a dash, by contrast, goes from 0b11 to 0b110.
    if (code & 0x80) {
        overflow_ = true;  // a byte holds seven elements: this letter cannot be decoded
    } else {
        set_element(static_cast<uint8_t>(code << 1 | (dot ? 1 : 0)));
    }
    letter_open_ = true;
    space_armed_ = false;
    space_lit_ = false;
}

// Both timeouts count from the end of the same element, so the space's is not added to the
// letter's. At 20 wpm a half dot is 30 ms, and a setting of 4 gives 120 ms.
void Keyer::ends_at(uint64_t end_ns) {
    const uint64_t half_dot = dot_ns() / 2;
    letter_due_ns_ = end_ns + settings_.letter_timeout_half_dots * half_dot;
    space_due_ns_ = end_ns + settings_.space_timeout_half_dots * half_dot;
}

// The order matters: elements start before the letter is judged complete, and the letter is
// decoded before the space is tested. One late call can therefore type a character and then its
// blank.
void Keyer::settle(uint64_t now_ns) {
    // Held keys and remembered presses start their elements on time, one after another.
    while (held_ == Held::none && element_follows() && now_ns >= free_at_ns_) {
        // After a stop of the whole program (Ctrl-Z) nothing is made up for.
        const uint64_t start = now_ns - free_at_ns_ > dot_ns() ? now_ns : free_at_ns_;
        // Moves free_at_ns_ beyond this element, so the loop ends once it has caught up.
        start_element(next_is_dot(), start);
    }
    if (single_open_ && now_ns >= single_until_ns_) single_open_ = false;
    if (letter_open_ && !single_open_ && held_ == Held::none && !element_follows() &&
        now_ns >= letter_due_ns_) {
        decode();
    }
    if (space_armed_ && now_ns >= space_due_ns_) {
        space_armed_ = false;
        space_lit_ = false;
        meter_.spaced(now_ns);
        type(pcmodel::key::space);
    }
}

void Keyer::decode() {
    // A letter with too many elements is treated as unknown, since its byte holds just the first
    // seven.
    const uint8_t ch = overflow_ ? 0 : char_for_morse(element());
    set_element(0);
    letter_open_ = false;
    overflow_ = false;
    meter_.decoded(pc_.now_ns(), ch);
    if (ch == 0) return;  // no character has this pattern: nothing is typed
    type(pcmodel::key_word_for_char(ch));
    // A timeout of 0 turns Auto-SPACE off. An unknown pattern returns before this, so no blank
    // follows it either.
    space_armed_ = settings_.space_timeout_half_dots != 0;
    space_lit_ = space_armed_;
}

void Keyer::type(uint16_t key_word) {
    // Straight into the BIOS buffer, past the keyboard hooks, as a typed key would arrive.
    pc_.push_key(key_word);
    ++keys_typed_;
    constexpr size_t recent_chars = 24;
    // Keeps the last 24 characters by dropping the oldest.
    if (recent_.size() >= recent_chars) recent_.erase(0, 1);
    recent_ += static_cast<char>(key_word & 0xFF);
}

// Mirrors the conditions in settle(), and the two must change together, or a caller waiting for
// this time would wake too late or for nothing. While a key is held no letter is due, as its end
// is not yet known.
uint64_t Keyer::next_due_ns() const {
    uint64_t due = UINT64_MAX;
    if (single_open_) due = std::min(due, single_until_ns_);
    if (held_ == Held::none) {
        if (element_follows()) {
            due = std::min(due, free_at_ns_);
        } else if (letter_open_) {
            due = std::min(due, letter_due_ns_);
        }
    }
    if (space_armed_) due = std::min(due, space_due_ns_);
    return due;
}

void Keyer::reset() {
    // Must come before letter_open_ is cleared. With no letter open, the element byte is left as
    // it is.
    if (letter_open_) meter_.dropped();
    if (letter_open_) set_element(0);
    letter_open_ = false;
    overflow_ = false;
    single_open_ = false;
    // A key still down stops repeating until it is pressed again. free_at_ns_ is kept, so a new
    // element still waits for the one that sounds.
    dot_down_ = dash_down_ = dot_memory_ = dash_memory_ = false;
    if (held_ != Held::none) sounder_.release(pc_.now_ns(), pc_.now_ns());
    held_ = Held::none;
    // A light put on by set_space_lit() with no blank pending stays on.
    if (space_armed_) space_lit_ = false;
    space_armed_ = false;
}

}  // namespace simengine
