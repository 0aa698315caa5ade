// The simulated keying engine: a resident program of our own in the PC model's memory that
// stands in for the real engine. It answers every operation setup calls through the engine
// gate and keeps real settings, which it can save to a settings file.
//
// Keys typed into the PC model (Pc::type_key) pass its keyboard hook: while it captures,
// the next press on the current interface is its answer; otherwise the assigned keying keys
// are its own. The switch interfaces have two switches, the [ key (left, mask 0x10) and the
// ] key (right, mask 0x20). How the keys key is the keyer core's (keyer/keyer.h).
//
// On GAME the front end hands in the game port's switches (a joystick's first two buttons)
// with their real press and release times. What the engine sounds goes to its tone sinks;
// keyer::Sounder says when codes wait and when they are cut.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "enginehost/engine_view.h"
#include "enginehost/home.h"
#include "enginehost/keying_meter.h"
#include "enginehost/records.h"
#include "enginehost/settings.h"
#include "enginehost/tone_sink.h"
#include "pcmodel/pc.h"

namespace enginehost {

struct Resident;

// The engine's entry address as the engine passes it to setup: @SSSS:OOOO in the letters
// A..P, wherever the engine lives.
std::string entry_argument();

class HostedEngine {
  public:
    // Resident in the PC model (see install).
    explicit HostedEngine(pcmodel::Pc& pc);
    // In a home of its own, which outlives it; install() is not for it.
    explicit HostedEngine(Home& home);
    ~HostedEngine();
    HostedEngine(const HostedEngine&) = delete;
    HostedEngine& operator=(const HostedEngine&) = delete;

    // The settings file: read now (a missing file means defaults) and written by ENG_SAVE.
    // False with a message naming the file when it cannot be read at all: the engine then
    // runs with defaults. True with `error` set for a file read in part: each line it could
    // not take is told by its number, one a line, and its setting keeps the built-in value.
    // A save over a file not read whole first keeps it as FILE.unreadable. Call it before
    // preset.
    bool use_state_file(const std::string& path, std::string& error);
    // Presets one setting or answer by name: keys interface pacing iambic wpm tone letter space
    // help dir name macro limit keymap display (settings), version status attach save retry hotkeys
    // (answers). False with a message for an unknown name or a bad value.
    bool preset(std::string_view name, std::string_view value, std::string& error);
    // Goes resident: "RVT" at offset 0 of its segment and its entry registered behind it,
    // with its keyboard and timer tick hooks.
    void install();
    // Its entry address as the engine passes it to setup: @SSSS:OOOO in the letters A..P.
    std::string argument() const;

    std::string settings_text() const;  // one "name = value" a line
    // The calls it answered, runs of identical calls folded; kept only after record_calls.
    const std::vector<CallRecord>& calls() const;
    // ENG_SOUND_OPEN, ENG_SOUND_CLOSE, ENG_PLAY_CODE, ENG_FLUSH and keyed elements; kept only
    // after record_sounds.
    const std::vector<SoundRecord>& sounds() const;
    void record_calls(bool on);
    void record_sounds(bool on);

    // The model time of the next moment the engine has work of its own (a letter or
    // Auto-SPACE timeout, the end of the one-key window, a status change, the end of a key
    // capture's wait); UINT64_MAX for none. The PC model's jumps over a waiting program and
    // a front end's wait for input stop there (install() tells the PC model).
    uint64_t next_deadline_ns() const;
    // Why the last ENG_SAVE or ENG_SAVE_RETRY failed; empty after a success.
    const std::string& save_error() const;
    // The copy kept of a settings file that could not be read, once a save replaced that
    // file (it is told with that save's outcome too); else empty.
    const std::string& unreadable_copy() const;

    // The live element byte (a MorseCode) as the script sets it.
    void set_element(uint8_t code);
    uint8_t element() const;
    // The answer of the pending or next ENG_CAPTURE_KEY.
    void deliver_capture(uint16_t answer);
    bool capturing() const;         // between ENG_CAPTURE_BEGIN and ENG_CAPTURE_END
    bool awaiting_capture() const;  // inside ENG_CAPTURE_KEY
    // A letter is being keyed, so a character will soon be typed.
    bool keying() const;
    // Keys the engine typed into the keyboard buffer so far.
    uint32_t keys_typed() const;

    // Sound: every tone goes to each sink (not owned; they outlive the engine's use).
    void add_tone_sink(ToneSink* sink);
    // Model time when all that was scheduled has sounded.
    uint64_t quiet_at_ns() const;
    // Feedback tones so far, and the MorseCode of the last (7 ok, 115 error).
    uint32_t feedback_count() const;
    uint8_t last_feedback() const;

    // A game-port switch (LEFT_SWITCH, RIGHT_SWITCH) closed or opened at at_ns, model time
    // no later than now: it answers a capture on GAME or keys there.
    void switch_changed(uint16_t closed_switch, bool down, uint64_t at_ns);

    // A switch line of a serial or parallel port (a modem or printer status bit, as the
    // KeyMap's switch words name them) closed or opened at at_ns: on COM1..LPT4 it answers a
    // capture or keys there.
    void line_changed(uint16_t line, bool down, uint64_t at_ns);

    // Model time now, on the engine's home's clock.
    uint64_t now_ns() const;
    // The engine's entry, for a home that calls it on a register image itself.
    void operate(machine::Registers& regs);
    // A key of the keyboard, as the PC model's stroke hook hands it: true when the engine
    // takes it.
    bool key_stroke(const pcmodel::KeyStroke& stroke);
    // The keys it keys on now as KeyMap codes, for a keyboard that takes them from the whole
    // desktop: on KBD its one key, or its dot and dash keys; none on the switch interfaces,
    // whose [ and ] stand-ins stay keys of setup's terminal.
    std::vector<uint16_t> keying_keys() const;
    // One of those keys pressed or let go at `at_ns` (the engine's clock, no later than now),
    // on a keyboard that tells both: as key_stroke with the key's plain word. True when the
    // engine takes it.
    bool desktop_key(uint16_t code, bool down, uint64_t at_ns);
    // The error tone, where the BIOS would beep: a letter with no room left to be typed.
    void sound_error();
    // Time passed: the engine's own work that fell due.
    void tick();
    // The program it typed for went away: a capture ends, held keys are let go.
    void setup_gone();

    // For a view of the engine.
    const Settings& settings() const;
    const SaveOutcome& last_save() const;
    KeyingView keying_view() const;
    // How the user keys, from the keyer's reports, and the settings that would fit.
    const KeyingMeter& keying_meter() const;
    KeyingFigures keying_figures() const;

  private:
    // A switch or line in force: the word a waiting capture takes (`captured`), else keyed as
    // the keyer's `keyed`.
    void switch_or_line(uint16_t captured, uint16_t keyed, bool down, uint64_t at_ns);
    std::unique_ptr<PcHome> pc_home_;  // resident in the PC model: its home
    std::shared_ptr<Resident> resident_;
};

}  // namespace enginehost
