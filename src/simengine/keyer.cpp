#include "simengine/keyer.h"

#include <algorithm>

#include "pcmodel/keyboard_layout.h"
#include "simengine/key_words.h"
#include "simengine/morse.h"
#include "simengine/switches.h"

namespace simengine {
namespace {

constexpr uint64_t single_window_dots = DASH_DOTS;
constexpr uint64_t held_dash_dots = 2;
constexpr uint8_t keyed_dot = 0b11;
constexpr uint8_t keyed_dash = 0b10;

}  // namespace

uint64_t Keyer::dot_ns() const {
    return dot_ns_at(settings_.wpm);
}

uint8_t Keyer::element() const {
    return pc_.memory().read8(element_.segment, element_.offset);
}

void Keyer::set_element(uint8_t code) {
    pc_.memory().write8(element_.segment, element_.offset, code);
}

Keyer::Element Keyer::element_for(uint16_t key_code) const {
    const auto& map = settings_.key_map;
    const bool one_key = settings_.key_count == 1;
    if (settings_.key_interface == KBD_INTERFACE) {
        if (one_key) return key_code == map[0] ? Element::single : Element::none;
        if (key_code == map[1]) return Element::dot;
        if (key_code == map[2]) return Element::dash;
        return Element::none;
    }
    const uint16_t closed = switch_for_key(key_code);
    if (closed == 0) return Element::none;
    const uint16_t side = side_of(closed);
    if (one_key) return (map[3] & side) ? Element::single : Element::none;
    if (map[4] & side) return Element::dot;
    if (map[5] & side) return Element::dash;
    return Element::none;
}

bool Keyer::key_pressed(uint16_t key_word) {
    const PressedKey key = pressed_key(key_word);
    // With Shift, Ctrl or Alt the key types as usual, so that ':' and '"' stay at hand.
    if (key.code == 0 || !key.plain) return false;
    const Element e = element_for(key.code);
    if (e == Element::none) return false;
    const uint64_t now = pc_.now_ns();
    settle(now);
    const uint64_t dot = dot_ns();
    if (e == Element::single) {
        if (single_open_) {
            set_element(static_cast<uint8_t>(element() & ~1u));
            single_open_ = false;
            ends_at(now);
            sounds_.add(
                {SoundRecord::Kind::keyed, keyed_dash, settings_.tone_hz, settings_.wpm, now});
            // The dot sounding since the first press becomes a dash of three dots from it.
            sounder_.keyed(settings_.tone_hz, now, single_until_ns_, now);
        } else {
            add(true);
            single_open_ = true;
            single_until_ns_ = now + single_window_dots * dot;
            ends_at(single_until_ns_);
            sounds_.add(
                {SoundRecord::Kind::keyed, keyed_dot, settings_.tone_hz, settings_.wpm, now});
            sounder_.keyed(settings_.tone_hz, now, now + dot, now);
        }
        return true;
    }
    key_element(e == Element::dot, now);
    return true;
}

void Keyer::key_element(bool is_dot, uint64_t now) {
    const uint64_t dot = dot_ns();
    const bool follows = letter_open_;  // an element of this letter may still sound
    uint64_t start = now;
    if (settings_.code_pacing != 0 && follows) start = std::max(now, last_end_ns_ + dot);
    uint64_t end = start + (is_dot ? 1 : DASH_DOTS) * dot;
    if (follows) end = std::max(end, last_end_ns_);
    add(is_dot);
    ends_at(end);
    sounds_.add({SoundRecord::Kind::keyed, is_dot ? keyed_dot : keyed_dash, settings_.tone_hz,
                 settings_.wpm, start});
    sounder_.keyed(settings_.tone_hz, start, start + (is_dot ? 1 : DASH_DOTS) * dot, now);
}

bool Keyer::switch_changed(uint16_t closed_switch, bool down, uint64_t at_ns) {
    if (settings_.key_interface != GAME_INTERFACE) return false;
    const auto& map = settings_.key_map;
    const uint16_t side = side_of(closed_switch);
    const uint64_t now = pc_.now_ns();
    at_ns = std::min(at_ns, now);
    settle(now);
    if (settings_.key_count != 1) {
        if (!down) return (map[4] & side) || (map[5] & side);
        if (map[4] & side) {
            key_element(true, at_ns);
        } else if (map[5] & side) {
            key_element(false, at_ns);
        } else {
            return false;
        }
        return true;
    }
    if ((map[3] & side) == 0) return false;
    if (down) {
        if (held_) return true;
        held_ = true;
        held_since_ns_ = at_ns;
        letter_open_ = true;
        space_armed_ = false;
        space_lit_ = false;
        sounder_.keyed(settings_.tone_hz, at_ns, TONE_HELD, now);
        return true;
    }
    if (!held_) return true;
    held_ = false;
    // Held shorter than two dots: a dot; longer: a dash.
    const bool is_dot = at_ns - held_since_ns_ < held_dash_dots * dot_ns();
    add(is_dot);
    ends_at(at_ns);
    sounds_.add({SoundRecord::Kind::keyed, is_dot ? keyed_dot : keyed_dash, settings_.tone_hz,
                 settings_.wpm, held_since_ns_});
    sounder_.release(at_ns, now);
    return true;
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

void Keyer::ends_at(uint64_t end_ns) {
    const uint64_t half_dot = dot_ns() / 2;
    last_end_ns_ = end_ns;
    letter_due_ns_ = end_ns + settings_.letter_timeout_half_dots * half_dot;
    space_due_ns_ = end_ns + settings_.space_timeout_half_dots * half_dot;
}

void Keyer::settle(uint64_t now_ns) {
    if (single_open_ && now_ns >= single_until_ns_) single_open_ = false;
    if (letter_open_ && !single_open_ && !held_ && now_ns >= letter_due_ns_) decode();
    if (space_armed_ && now_ns >= space_due_ns_) {
        space_armed_ = false;
        space_lit_ = false;
        type(pcmodel::key::space);
    }
}

void Keyer::decode() {
    const uint8_t ch = overflow_ ? 0 : char_for_morse(element());
    set_element(0);
    letter_open_ = false;
    overflow_ = false;
    if (ch == 0) return;  // no character has this pattern: nothing is typed
    type(pcmodel::key_word_for_char(ch));
    space_armed_ = settings_.space_timeout_half_dots != 0;
    space_lit_ = space_armed_;
}

void Keyer::type(uint16_t key_word) {
    // Straight into the BIOS buffer, past the keyboard hooks, as a typed key would arrive.
    pc_.push_key(key_word);
    ++keys_typed_;
    constexpr size_t recent_chars = 24;
    if (recent_.size() >= recent_chars) recent_.erase(0, 1);
    recent_ += static_cast<char>(key_word & 0xFF);
}

uint64_t Keyer::next_due_ns() const {
    uint64_t due = UINT64_MAX;
    if (single_open_) due = std::min(due, single_until_ns_);
    if (letter_open_ && !held_) due = std::min(due, letter_due_ns_);
    if (space_armed_) due = std::min(due, space_due_ns_);
    return due;
}

void Keyer::reset() {
    if (letter_open_) set_element(0);
    letter_open_ = false;
    overflow_ = false;
    single_open_ = false;
    if (held_) sounder_.release(pc_.now_ns(), pc_.now_ns());
    held_ = false;
    if (space_armed_) space_lit_ = false;
    space_armed_ = false;
}

}  // namespace simengine
