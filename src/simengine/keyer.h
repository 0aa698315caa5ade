// Keying: the assigned keys (or the two switches) build the live element byte; when the
// letter timeout passes after the last element ends the character is decoded and typed into
// the keyboard buffer, and an Auto-SPACE follows after its own timeout.
//
// Times are in model time. One dot lasts 1200 / wpm ms, a dash three dots, and the silence
// between two elements of a letter one dot. Where presses come with their releases (the game
// port's switches always; keyboard keys from the first release a run has seen), the keys key
// as their modes say:
// - one key: a press held under HELD_DASH_DOTS dots is a dot, longer a dash; the tone sounds
//   while the key is held;
// - two keys with code pacing ("Iambic"): a held key repeats its element at the speed in
//   force, both held alternate dot and dash, and a key pressed while an element sounds is
//   remembered and follows it;
// - two keys without code pacing ("Bug"): the dot key repeats dots while held; the dash key
//   sounds for as long as it is held, one dash.
// Without releases (a terminal that sends presses alone) a press is one element: with two keys
// it follows the element that sounds, a dot of silence after it; with one key a press keys a
// dot and a second press within three dots (a dash's length) turns that dot into a dash.
#pragma once

#include <cstdint>
#include <string>

#include "pcmodel/pc.h"
#include "simengine/keying_meter.h"
#include "simengine/records.h"
#include "simengine/settings.h"
#include "simengine/sounder.h"

namespace simengine {

class Keyer {
  public:
    // One key: a hold of this many dots or longer is a dash.
    static constexpr uint64_t HELD_DASH_DOTS = 2;

    // Every press, release, element, letter and Auto-SPACE is reported to the meter (see
    // keying_meter.h for what each call means).
    Keyer(pcmodel::Pc& pc, const Settings& settings, machine::FarAddress element, SoundLog& sounds,
          Sounder& sounder, KeyingMeter& meter)
        : pc_(pc),
          settings_(settings),
          element_(element),
          sounds_(sounds),
          sounder_(sounder),
          meter_(meter) {}

    // From the keyboard hook: true when the stroke was of a keying key and was keyed.
    bool key_stroke(const pcmodel::KeyStroke& stroke);
    // A game-port switch closed or opened at at_ns (no later than now). True when it was a
    // keying switch.
    bool switch_changed(uint16_t closed_switch, bool down, uint64_t at_ns);
    // As model time moves on: starts the elements held keys repeat, decodes and types what is
    // due.
    void tick() { settle(pc_.now_ns()); }
    // Drops the letter being keyed and a pending Auto-SPACE.
    void reset();

    uint8_t element() const;
    void set_element(uint8_t code);
    bool space_lit() const { return space_lit_; }
    // Lights the Auto-SPACE indicator without a blank to follow, or puts it out.
    void set_space_lit(bool lit) { space_lit_ = lit; }
    // A letter is being keyed: a character will be typed.
    bool busy() const { return letter_open_ || held_ != Held::none || element_follows(); }
    uint32_t keys_typed() const { return keys_typed_; }
    // The keyboard has reported a release: its keys key with their real hold times.
    bool releases_seen() const { return releases_seen_; }
    // For a view of the keying: when the letter and the Auto-SPACE come due, and the
    // characters typed last (oldest first).
    uint64_t letter_due_ns() const { return letter_due_ns_; }
    uint64_t space_due_ns() const { return space_due_ns_; }
    bool space_armed() const { return space_armed_; }
    bool held() const { return held_ != Held::none; }
    const std::string& recent() const { return recent_; }

    uint64_t dot_ns() const;
    // When something keyed is next settled (an element started, decoded, typed, the one-key
    // window closed); UINT64_MAX for nothing.
    uint64_t next_due_ns() const;

  private:
    enum class Paddle { none, dot, dash, single };
    // What sounds for as long as it is held: the one key, or the Bug's dash key.
    enum class Held { none, single, dash };

    Paddle paddle_for_key(uint16_t key_code) const;
    Paddle paddle_for_switch(uint16_t closed_switch) const;
    bool stroke(Paddle paddle, bool down, bool timed, uint64_t at_ns);
    void press(Paddle paddle, uint64_t at_ns);
    void release(Paddle paddle, uint64_t at_ns);
    void press_untimed(Paddle paddle, uint64_t at_ns);
    void hold(Held what, uint64_t from_ns);
    void start_element(bool is_dot, uint64_t start_ns);
    bool element_follows() const;
    bool next_is_dot() const;
    void add(bool dot);
    void ends_at(uint64_t end_ns);
    void settle(uint64_t now_ns);
    void decode();
    void type(uint16_t key_word);
    bool iambic() const { return settings_.code_pacing != 0; }

    pcmodel::Pc& pc_;
    const Settings& settings_;
    machine::FarAddress element_;
    SoundLog& sounds_;
    Sounder& sounder_;
    KeyingMeter& meter_;

    bool releases_seen_ = false;
    bool letter_open_ = false;
    bool overflow_ = false;  // more elements than a MorseCode holds

    // Two keys with releases: which are down, and what a press during an element remembers.
    bool dot_down_ = false;
    bool dash_down_ = false;
    bool dot_memory_ = false;
    bool dash_memory_ = false;
    bool last_dot_ = false;
    uint64_t element_end_ns_ = 0;  // the end of the last element started
    uint64_t free_at_ns_ = 0;      // the next element may start: a dot after the last ended

    Held held_ = Held::none;
    uint64_t held_since_ns_ = 0;

    bool single_open_ = false;  // one key without releases: the last dot may become a dash
    uint64_t single_until_ns_ = 0;

    uint64_t letter_due_ns_ = 0;
    uint64_t space_due_ns_ = 0;
    bool space_armed_ = false;
    bool space_lit_ = false;
    uint32_t keys_typed_ = 0;
    std::string recent_;
};

}  // namespace simengine
