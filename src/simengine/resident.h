// The engine as it sits resident in the PC model: where it lives in memory, what it keeps,
// and its entry, which carries out one operation on a register image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pcmodel/pc.h"
#include "simengine/capture.h"
#include "simengine/engine_view.h"
#include "simengine/keyer.h"
#include "simengine/keying_meter.h"
#include "simengine/records.h"
#include "simengine/settings.h"
#include "simengine/sounder.h"

namespace simengine {

namespace layout {
constexpr uint16_t segment = 0x0A00;
constexpr uint16_t signature = 0x0000;  // "RVT"
constexpr uint16_t element = 0x0008;    // the live element byte
constexpr uint16_t entry = 0x0010;
}  // namespace layout

// Answers of operations that keep no setting, as presets may set them.
struct Answers {
    uint16_t version = 0x5A00;  // 0.90: major digit low byte, minor high byte
    uint16_t attach = 1;
    std::optional<uint16_t> save;   // ENG_SAVE; unset: whether the file was written
    std::optional<uint16_t> retry;  // ENG_SAVE_RETRY likewise
    uint16_t hotkeys = 0;           // 0: setup sounds its ok tone
};

struct Resident {
    explicit Resident(pcmodel::Pc& pc_)
        : pc(pc_),
          capture(pc_),
          keyer(pc_, settings, {layout::segment, layout::element}, sounds, sounder, meter) {}

    // The entry: BX the operation, AX CX DX its words; the answer in DX:AX.
    void operate(machine::Registers& r);
    // A call that only asks may be taken as made again (a jump over a waiting loop): true,
    // with the calls counted, for those; false, with nothing done, for any other.
    bool repeat(const machine::Registers& in, const machine::Registers& out, uint64_t times);
    // The model time of the next moment the engine has work: an element a held key repeats,
    // a letter or Auto-SPACE timeout, the end of the one-key window, the end of a key
    // capture's wait; UINT64_MAX for none.
    uint64_t next_deadline_ns() const;
    uint16_t save(std::optional<uint16_t> preset);
    uint16_t write_settings(std::optional<uint16_t> preset);

    pcmodel::Pc& pc;
    Settings settings;
    // What ENG_DISCARD goes back to: the settings at ENG_ATTACH, then at each save; none
    // before ENG_ATTACH.
    std::optional<Settings> kept;
    Answers answers;
    std::optional<uint16_t> data_segment;  // setup's, from ENG_ATTACH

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
    Sounder sounder;  // before the keyer, which sounds through it
    Capture capture;
    KeyingMeter meter;  // before the keyer, which reports to it
    Keyer keyer;
    bool installed = false;
};

}  // namespace simengine
