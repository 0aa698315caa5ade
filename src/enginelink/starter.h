// Starts the engine's own program for setup, where none runs: it goes into the background
// once ready, and its first words (where it logs, or why it could not start) come back here.
#pragma once

#include <string>

#include "sound/sound_options.h"

namespace enginelink {

struct EngineStart {
    std::string state_path;
    sound::SoundOptions sound;
    int joystick = 0;
};

// The engine's program: beside setup's own, else found on the PATH.
std::string engine_program();
// Its exit status (0: resident) and what it said; -1 when it could not be run at all.
int start_engine(const EngineStart& start, std::string& said);

}  // namespace enginelink
