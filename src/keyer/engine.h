// The engine: every operation setup calls through its gate, answered on the engine's
// settings, with the keyer, the sounder and the key capture behind them. A host runs it: it
// passes each call's words in and the answer back in DX:AX, and hands in keys, switches and
// the passing of time.
#pragma once

#include <cstdint>

#include "keyer/capture.h"
#include "keyer/clock.h"
#include "keyer/form_range.h"
#include "keyer/host.h"
#include "keyer/keyer.h"
#include "keyer/settings.h"
#include "keyer/sounder.h"

namespace keyer {

struct Answer {
    uint16_t ax;
    uint16_t dx = 0;
};

// Answers of operations that keep no setting.
struct Answers {
    uint16_t version = 0x5A00;  // 0.90: major digit low byte, minor high byte
    uint16_t attach = 1;
    uint16_t hotkeys = 0;  // 0: setup sounds its ok tone
};

class Engine {
  public:
    // The engine's live element byte is at segment:element (its own memory). The settings
    // are the host's, which may keep its own beside them.
    constexpr Engine(Host& host, Settings& settings, uint16_t segment, uint16_t element)
        : host_(host),
          settings_(settings),
          segment_(segment),
          element_(element),
          sounder_(host),
          capture_(host),
          keyer_(host, sounder_, settings_, segment, element) {}

    // BX the operation, AX CX DX its words.
    Answer operate(uint16_t code, uint16_t a, uint16_t b, uint16_t c);

    // A keyboard key by its KeyMap code, `plain` when no Shift, Ctrl or Alt is down: true
    // when the engine takes it (a capture's answer, or a keying key on KBD).
    bool key_stroke(uint16_t code, bool plain, Stroke stroke, bool timed, Micros at);
    // A switch (its mask bits) closed or opened on a switch interface.
    bool switch_changed(uint16_t closed_switch, bool down, bool timed, Micros at);
    void tick() { keyer_.tick(); }
    // When the engine next has work of its own: false for none.
    bool next_due(Micros& at) const;

    Settings& settings() { return settings_; }
    const Settings& settings() const { return settings_; }
    Answers& answers() { return answers_; }
    Keyer& keyer() { return keyer_; }
    const Keyer& keyer() const { return keyer_; }
    Sounder& sounder() { return sounder_; }
    const Sounder& sounder() const { return sounder_; }
    Capture& capture() { return capture_; }
    const Capture& capture() const { return capture_; }
    bool attached() const { return attached_; }
    uint16_t data_segment() const { return data_segment_; }

  private:
    bool run_own(uint16_t code, uint16_t a, uint16_t b, uint16_t c, Answer& answer);
    Answer run_on_buffers(uint16_t code, uint16_t a);
    uint16_t set_switches(uint16_t a, uint16_t b, uint16_t c);
    uint16_t set_word(uint16_t Settings::*member, Setting setting, uint16_t value);
    uint16_t set_path(uint16_t offset, Text Settings::*name, Setting setting);
    uint16_t save(bool retry);
    void put_text(uint16_t offset, const Text& text);

    Host& host_;
    Settings& settings_;
    uint16_t segment_;
    uint16_t element_;
    // What ENG_DISCARD goes back to: the settings at ENG_ATTACH, then at each save.
    Settings kept_;
    bool has_kept_ = false;
    bool attached_ = false;
    uint16_t data_segment_ = 0;  // setup's, from ENG_ATTACH
    Answers answers_;
    Sounder sounder_;
    Capture capture_;
    Keyer keyer_;
};

}  // namespace keyer
