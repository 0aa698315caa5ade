// The command line of `tapikeyer`.
#pragma once

#include <string>
#include <string_view>

#include "pcmodel/profiles.h"
#include "sound/sound_options.h"

namespace terminal {

struct CommandOptions {
    std::string state_path;
    std::string program;  // --program FILE.COM: the DOS build on the PC model's x86 CPU
    pcmodel::Profile machine = pcmodel::Profile::vga;
    bool engine = true;
    bool help = false;
    bool version = false;
    sound::SoundOptions sound;
    bool panel = true;  // --no-panel
    int joystick = 0;   // --joystick N: SDL's device index
};

struct Environment {
    const char* xdg_config_home;
    const char* home;
    const char* account_home = nullptr;  // the password database's, for an unset HOME
};

// The engine's settings file when --state does not name one; empty when there is no home
// folder to put it in (never the current folder).
std::string default_state_path(const Environment& env);

// False with a message for a wrong option or a missing value.
bool parse_command(int argc, const char* const* argv, const Environment& env,
                   CommandOptions& options, std::string& error);

// The option at argv[i], `--name` or `--name=value`, into `name` and `value`; one that
// `takes_value` says needs a value takes the next argument where it has none (i moves on).
// False with a message for a value where none goes, or none where one must.
bool read_option(int argc, const char* const* argv, int& i, bool (*takes_value)(std::string_view),
                 std::string_view& name, std::string_view& value, std::string& error);
// --joystick's device number, 0..99; false with a message.
bool joystick_number(std::string_view value, int& n, std::string& error);

std::string usage_text();
std::string version_text();

}  // namespace terminal
