// The engine as it sits resident in its home (the PC model, or the engine's own program):
// where it lives in memory, what it keeps, and its entry, which carries out one operation on a
// register image. It is the host of the keyer core: it hands it its home's clock, memory and
// keyboard buffer, takes its tones to the sinks, writes its settings to the settings file and
// reports to the keying meter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "enginehost/engine_view.h"
#include "enginehost/home.h"
#include "enginehost/keying_meter.h"
#include "enginehost/records.h"
#include "enginehost/settings.h"
#include "enginehost/tone_sink.h"
#include "keyer/engine.h"
#include "keyer/host.h"

namespace enginehost {

namespace layout {
constexpr uint16_t segment = 0x0A00;
constexpr uint16_t signature = 0x0000;  // "RVT"
constexpr uint16_t element = 0x0008;    // the live element byte
constexpr uint16_t entry = 0x0010;
}  // namespace layout

// Answers of saves as presets may set them; unset: whether the file was written.
struct SaveAnswers {
    std::optional<uint16_t> save;   // ENG_SAVE
    std::optional<uint16_t> retry;  // ENG_SAVE_RETRY
};

struct Resident final : keyer::Host {
    explicit Resident(Home& home_)
        : home(home_), engine(*this, kept_settings, layout::segment, layout::element) {}
    Resident(const Resident&) = delete;
    Resident& operator=(const Resident&) = delete;
    ~Resident() = default;

    // The entry: BX the operation, AX CX DX its words; the answer in DX:AX.
    void operate(machine::Registers& r);
    // A call that only asks may be taken as made again (a jump over a waiting loop): true,
    // with the calls counted, for those; false, with nothing done, for any other.
    bool repeat(const machine::Registers& in, const machine::Registers& out, uint64_t times);
    // The model time of the next moment the engine has work; UINT64_MAX for none.
    uint64_t next_deadline_ns() const;
    uint16_t write_settings(std::optional<uint16_t> preset);
    // A key of the PC model's keyboard: true when the engine takes it.
    bool key_stroke(const pcmodel::KeyStroke& stroke);

    // Model time in the core's microseconds, and back: a moment near now.
    static keyer::Micros micros(uint64_t ns) { return static_cast<keyer::Micros>(ns / 1000); }
    uint64_t nanos(keyer::Micros at) const;

    // The host's side.
    keyer::Micros now() override { return micros(home.now_ns()); }
    uint8_t peek(uint16_t segment, uint16_t offset) override;
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override;
    void type_key(uint16_t key_word) override { home.type_key(key_word); }
    void tone(keyer::Micros now, keyer::Micros start, keyer::Micros end, uint16_t hz) override;
    void tone_held(keyer::Micros now, keyer::Micros start, uint16_t hz) override;
    void cut(keyer::Micros now, keyer::Micros at) override;
    bool wait_for_input(keyer::Micros deadline) override;
    uint16_t save(const keyer::Settings& settings, bool retry) override;
    void pressed(keyer::Micros at, keyer::Paddle key) override;
    void released(keyer::Micros at, keyer::Paddle key) override;
    void keyed(keyer::Micros start, keyer::Micros end, bool dot, bool by_user) override;
    void decoded(keyer::Micros at, uint8_t ch) override { meter.decoded(nanos(at), ch); }
    void spaced(keyer::Micros at) override { meter.spaced(nanos(at)); }
    void dropped() override { meter.dropped(); }

    Settings& settings() { return kept_settings; }
    const Settings& settings() const { return kept_settings; }

    Home& home;
    Settings kept_settings;  // the engine's, and the host's beside them
    SaveAnswers save_answers;

    std::string state_file;  // empty: saving writes nothing
    // The file could not be read: a copy is kept before the first save replaces it.
    std::string state_file_error;
    std::string save_note;        // what the last save did besides saving, for the user
    std::string unreadable_copy;  // where that file was kept, once a save replaced it
    std::string save_error;
    SaveOutcome last_save;

    // Kept only when asked for (tests); calls are folded into runs.
    bool record_calls = false;
    std::vector<CallRecord> calls;
    SoundLog sounds;
    std::vector<ToneSink*> sinks;
    KeyingMeter meter;
    std::vector<uint16_t> taken_keys;  // the keys key_stroke took at their press, not yet let go
    bool installed = false;
    keyer::Engine engine;
};

}  // namespace enginehost
