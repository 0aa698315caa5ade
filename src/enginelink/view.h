// The engine as setup's panel shows it, as one answer of the link: its settings, the keying,
// the keying meter, the last feedback and save, and its devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enginehost/engine_view.h"
#include "enginehost/keying_meter.h"
#include "enginehost/settings.h"
#include "enginelink/protocol.h"

namespace enginelink {

struct EngineView {
    enginehost::Settings settings;
    enginehost::KeyingView keying;  // its moments on the engine's clock
    enginehost::KeyingFigures meter;
    uint32_t feedback_count = 0;
    uint8_t last_feedback = 0;
    enginehost::SaveOutcome save;
    std::string sound;  // the device, or "no sound device: REASON"
    bool audible = false;
    std::string game;   // the joystick, or why there is none
    std::string lines;  // the serial or parallel device in use, or why not; empty: none
    // The desktop's keyboard it keys from, or why setup's terminal is; empty: nothing to tell.
    std::string keyboard;
    bool desktop_keys = false;  // its keys come from the desktop, with their releases
    // What of its devices could not be used, each once, in order, since the engine began.
    std::vector<std::string> problems;
    uint64_t now_ns = 0;  // the engine's clock as it answered
};

void write_view(Writer& w, const EngineView& v);
// False for a view that cannot be read (it is then partly filled).
bool read_view(Reader& r, EngineView& v);

}  // namespace enginelink
