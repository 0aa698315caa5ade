// Keying: the assigned keys or switches build the live element byte; when the letter timeout
// passes after the last element ends the character is decoded and typed into the keyboard
// buffer, and an Auto-SPACE follows after its own timeout.
//
// One dot lasts 1200 / wpm ms, a dash three dots, and the silence between two elements of a
// letter one dot. Elements never overlap, and what sounds is what is decoded. Where a key's
// release is known (`timed`), the keys key as their modes say:
// - one key: a press held under HELD_DASH_DOTS dots is a dot, longer a dash; the tone sounds
//   while the key is held;
// - two keys with code pacing ("Iambic"): a held paddle repeats its element, both held
//   alternate dot and dash, and a paddle pressed while an element sounds or in the dot of
//   silence after it is remembered and follows. In mode B a paddle that is closed at any time
//   during an element is remembered too, so a squeeze let go early still gets its last element;
// - two keys without code pacing ("Bug"): the dot paddle repeats dots while held; the dash
//   paddle is a straight key, sounding for as long as it is closed and read by its length as
//   the one key is.
// Where releases are not known (a terminal that sends presses alone) a press is one element:
// with two keys it follows the element that sounds, a dot of silence after it; with one key
// a press opens a window of three dots (a dash's length), and a second press inside it makes
// the element a dash. The element sounds once it is decided, at the second press or when the
// window closes, so a lone dot is heard three dots late.
#pragma once

#include <cstdint>

#include "keyer/clock.h"
#include "keyer/host.h"
#include "keyer/settings.h"
#include "keyer/sounder.h"

namespace keyer {

enum class Stroke : uint8_t { press, repeat, release };

class Keyer {
  public:
    // One key: a hold of this many dots or longer is a dash.
    static constexpr uint32_t HELD_DASH_DOTS = 2;
    // The characters typed last that a view may show.
    static constexpr uint8_t RECENT = 24;

    constexpr Keyer(Host& host, Sounder& sounder, const Settings& settings, uint16_t segment,
                    uint16_t element)
        : host_(host),
          sounder_(sounder),
          settings_(settings),
          segment_(segment),
          element_at_(element) {}

    // A keyboard key on the keyboard interface, by its KeyMap code: true when it is a keying
    // key (then it is the keyer's, whatever the stroke). `timed`: its release will be told.
    // `at` no later than now.
    bool key_stroke(uint16_t code, Stroke stroke, bool timed, Micros at);
    // A switch (KeyMap mask bits) closed or opened on a switch interface.
    bool switch_changed(uint16_t closed_switch, bool down, bool timed, Micros at) {
        return switch_stroke(closed_switch, down ? Stroke::press : Stroke::release, timed, at);
    }
    // Likewise, where a switch stands for a key the keyboard repeats.
    bool switch_stroke(uint16_t closed_switch, Stroke stroke, bool timed, Micros at);
    // As time moves on: starts the elements held paddles repeat, decides, decodes and types
    // what is due, and lets the sounder forget what has sounded.
    void tick() {
        const Micros now = host_.now();
        settle(now);
        sounder_.tick(now);
    }
    // Drops the letter being keyed, a pending Auto-SPACE and every key held.
    void reset();
    // The pending Auto-SPACE is not typed (its indicator goes out).
    void drop_space();

    uint8_t element() const { return host_.peek(segment_, element_at_); }
    void set_element(uint8_t code) { host_.poke(segment_, element_at_, code); }
    // The Auto-SPACE indicator: lit while an Auto-SPACE will follow.
    bool space_lit() const { return space_lit_; }
    void set_space_lit(bool lit) { space_lit_ = lit; }
    // A letter is being keyed: a character will be typed.
    bool busy() const {
        return letter_open_ || held_ != Held::none || pending_ || element_follows();
    }
    bool held() const { return held_ != Held::none; }
    uint32_t keys_typed() const { return keys_typed_; }

    // For a view of the keying.
    Micros letter_due() const { return letter_due_; }
    Micros space_due() const { return space_due_; }
    bool space_armed() const { return space_armed_; }
    // The characters typed last: `recent_length()` of them, 0 the oldest.
    char recent(uint8_t i) const {
        const uint8_t at = static_cast<uint8_t>(recent_next_ + RECENT - recent_length_ + i);
        return recent_[at < RECENT ? at : at - RECENT];
    }
    uint8_t recent_length() const { return recent_length_; }

    Micros dot() const { return dot_us(settings_.wpm); }
    // When something keyed is next settled: false for nothing.
    bool next_due(Micros& at) const;

  private:
    // What sounds for as long as it is held: the one key, or the Bug's dash paddle.
    enum class Held : uint8_t { none, single, dash };

    Paddle paddle_for_key(uint16_t code) const;
    Paddle paddle_for_switch(uint16_t closed_switch) const;
    bool stroke(Paddle paddle, bool down, bool timed, Micros at);
    void press(Paddle paddle, Micros at);
    void release(Paddle paddle, Micros at);
    void press_untimed(Paddle paddle, Micros at);
    void hold(Held what, Micros from, Micros pressed);
    void end_hold(Micros at, Micros length);
    void start_element(bool is_dot, Micros start);
    void decide_pending(Micros now);
    bool element_follows() const;
    bool next_is_dot() const;
    void add(bool dot);
    void ends_at(Micros end);
    void settle(Micros now);
    void decode(Micros now);
    void type(uint16_t key_word);
    bool iambic() const { return settings_.code_pacing != 0; }

    Host& host_;
    Sounder& sounder_;
    const Settings& settings_;
    uint16_t segment_;
    uint16_t element_at_;

    bool letter_open_ = false;
    bool overflow_ = false;  // more elements than a MorseCode holds

    // Two keys: which are down, and what is remembered to follow.
    bool dot_down_ = false;
    bool dash_down_ = false;
    bool dot_memory_ = false;
    bool dash_memory_ = false;
    bool last_dot_ = false;
    Micros free_at_ = 0;         // the next element may start: a dot after the last ended...
    bool spacing_ = false;       // ...while this holds
    bool straight_gap_ = false;  // ...and follows the Bug's dash contact, which need not wait
    bool is_free(Micros at) const { return !spacing_ || reached(at, free_at_); }
    Micros free_from(Micros at) const { return is_free(at) ? at : free_at_; }
    void spaced_until(Micros at);

    Held held_ = Held::none;
    Micros held_since_ = 0;  // the tone's start
    Micros pressed_at_ = 0;  // the key's press, which may be earlier

    // One key without releases: a press waits for its window to close, or for a second press.
    bool pending_ = false;
    Micros pending_until_ = 0;

    Micros letter_due_ = 0;
    Micros space_due_ = 0;
    bool space_armed_ = false;
    bool space_lit_ = false;
    uint32_t keys_typed_ = 0;
    char recent_[RECENT] = {};  // a ring: the next goes at recent_next_
    uint8_t recent_length_ = 0;
    uint8_t recent_next_ = 0;
};

}  // namespace keyer
