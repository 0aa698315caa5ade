// Presets: a setting, or the fixed answer of an operation that keeps none, set by name.
#include <optional>

#include "enginehost/hosted_engine.h"
#include "enginehost/printable.h"
#include "enginehost/resident.h"

namespace enginehost {
namespace {

struct AnswerPreset {
    std::string_view name;
    uint16_t limit;
    // A plain function pointer, so the lambdas in the table can capture nothing and reach all
    // state through the Resident they are given.
    void (*apply)(Resident&, uint16_t);
};

// The save and retry words are used later, in write_settings: 0 refuses before the settings file
// is touched, while 5 is answered only once the file is written, or at once where there is no
// state file.
const AnswerPreset answer_presets[] = {
    {"version", 0xFFFF, [](Resident& r, uint16_t v) { r.engine.answers().version = v; }},
    {"status", 1, [](Resident& r, uint16_t v) { r.engine.keyer().set_space_lit(v != 0); }},
    {"attach", 0xFFFF, [](Resident& r, uint16_t v) { r.engine.answers().attach = v; }},
    {"save", 0xFFFF, [](Resident& r, uint16_t v) { r.save_answers.save = v; }},
    {"retry", 0xFFFF, [](Resident& r, uint16_t v) { r.save_answers.retry = v; }},
    {"hotkeys", 0xFFFF, [](Resident& r, uint16_t v) { r.engine.answers().hotkeys = v; }},
};

}  // namespace

bool HostedEngine::preset(std::string_view name, std::string_view value, std::string& error) {
    // Settings go first: a table row sharing a setting's name would never be reached.
    if (is_setting(name)) return set_setting(resident_->settings(), name, value, error);
    for (const AnswerPreset& p : answer_presets) {
        if (p.name != name) continue;
        uint16_t word = 0;
        // A value that fails here returns before apply, so the earlier answer stays in force.
        if (!parse_word(value, p.limit, word)) {
            error = std::string(name) + " needs a number 0.." + std::to_string(p.limit) +
                    " (decimal or 0x hex), not '" + printable(value) + "'";
            return false;
        }
        p.apply(*resident_, word);
        return true;
    }
    // This list is kept by hand: a new row in answer_presets needs its name added here too.
    error = "unknown engine setting '" + printable(name) +
            "' (keys interface pacing iambic wpm tone letter space help dir name macro limit "
            "keymap display com1..com4 lpt1..lpt4 keyboard version status attach save retry "
            "hotkeys)";
    return false;
}

}  // namespace enginehost
