// Keying: the assigned keys (or the two switches) build the live element byte; when the
// letter timeout passes without an element the character is decoded and typed into the
// keyboard buffer, and an Auto-SPACE follows after its own timeout.
//
// Times are in model time. One dot lasts 1200 / wpm ms, a dash three dots; with code pacing
// an element starts no sooner than one dot after the previous one ended. Both timeouts run
// from the end of the last element. A terminal cannot tell how long a key is held, so in
// one-key mode a press keys a dot and a second press within three dots (the length of a
// dash) turns that dot into a dash. The game port's switches come with their real press and
// release times, so there one-key mode tells a dot from a dash by how long it was held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcmodel/pc.h"
#include "simengine/records.h"
#include "simengine/settings.h"
#include "simengine/sounder.h"

namespace simengine {

class Keyer {
  public:
    Keyer(pcmodel::Pc& pc, const Settings& settings, machine::FarAddress element,
          SoundLog& sounds, Sounder& sounder)
        : pc_(pc), settings_(settings), element_(element), sounds_(sounds), sounder_(sounder) {}

    // From the keyboard hook: true when the key was one of the keying keys and was keyed.
    bool key_pressed(uint16_t key_word);
    // A game-port switch closed or opened at at_ns (no later than now): on GAME, one-key mode
    // keys a dot or a dash by how long it was held. True when it was a keying switch.
    bool switch_changed(uint16_t closed_switch, bool down, uint64_t at_ns);
    // From the timer tick: decodes and types what is due.
    void tick() { settle(pc_.now_ns()); }
    // Drops the letter being keyed and a pending Auto-SPACE.
    void reset();

    uint8_t element() const;
    void set_element(uint8_t code);
    bool space_lit() const { return space_lit_; }
    // Lights the Auto-SPACE indicator without a blank to follow, or puts it out.
    void set_space_lit(bool lit) { space_lit_ = lit; }
    // A letter is being keyed: a character will be typed.
    bool busy() const { return letter_open_; }
    uint32_t keys_typed() const { return keys_typed_; }
    // For a view of the keying: when the letter and the Auto-SPACE come due, and the
    // characters typed last (oldest first).
    uint64_t letter_due_ns() const { return letter_due_ns_; }
    uint64_t space_due_ns() const { return space_due_ns_; }
    bool space_armed() const { return space_armed_; }
    bool held() const { return held_; }
    const std::string& recent() const { return recent_; }

    uint64_t dot_ns() const;
    // When something keyed is next settled (decoded, typed, the one-key window closed);
    // UINT64_MAX for nothing.
    uint64_t next_due_ns() const;

  private:
    enum class Element { none, dot, dash, single };

    Element element_for(uint16_t key_code) const;
    void key_element(bool is_dot, uint64_t now_ns);
    void add(bool dot);
    void ends_at(uint64_t end_ns);
    void settle(uint64_t now_ns);
    void decode();
    void type(uint16_t key_word);

    pcmodel::Pc& pc_;
    const Settings& settings_;
    machine::FarAddress element_;
    SoundLog& sounds_;
    Sounder& sounder_;

    bool letter_open_ = false;
    bool overflow_ = false;     // more elements than a MorseCode holds
    bool single_open_ = false;  // one-key mode: the last dot may still become a dash
    uint64_t single_until_ns_ = 0;
    bool held_ = false;  // one-key mode on GAME: the switch is down
    uint64_t held_since_ns_ = 0;
    uint64_t last_end_ns_ = 0;
    uint64_t letter_due_ns_ = 0;
    uint64_t space_due_ns_ = 0;
    bool space_armed_ = false;
    bool space_lit_ = false;
    uint32_t keys_typed_ = 0;
    std::string recent_;
};

}  // namespace simengine
