// The command line of `tapikeyer-engine`.
#pragma once

#include <string>

#include "sound/sound_options.h"
#include "terminal/command.h"

namespace linuxengine {

struct EngineCommand {
    std::string state_path;
    bool state_given = false;
    bool foreground = false;
    bool stop = false;
    bool status = false;
    bool help = false;
    bool version = false;
    sound::SoundOptions sound;
    int joystick = 0;
};

// False with a message for a wrong option or a missing value.
bool parse_engine_command(int argc, const char* const* argv, const terminal::Environment& env,
                          EngineCommand& command, std::string& error);
std::string engine_usage_text();

}  // namespace linuxengine
