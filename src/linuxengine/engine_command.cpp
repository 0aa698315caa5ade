/*
 * Turns the program's arguments into an EngineCommand and supplies its help text. The parser walks
 * the arguments once: terminal::read_option splits off a name and a value, with engine_takes_value
 * telling it which names carry one, and the sound options get first claim on the name. Checks that
 * depend on several options, and the default settings path, wait for the end of the walk, so the
 * order of the arguments does not matter to them. The first error ends the parse.
 */
#include "linuxengine/engine_command.h"

#include <string_view>

namespace linuxengine {
namespace {

// Has to agree with the branches of parse_engine_command that use value: an option with a value
// added there needs its name here too. sound_value starts false, so a name the sound options leave
// alone counts as taking none.
bool engine_takes_value(std::string_view option) {
    bool sound_value = false;
    sound::is_sound_option(option, sound_value);
    return option == "--state" || option == "--joystick" || sound_value;
}

}  // namespace

bool parse_engine_command(int argc, const char* const* argv, const terminal::Environment& env,
                          EngineCommand& command, std::string& error) {
    // Flags of an earlier parse do not carry over; after a false return the command holds what was
    // read before the error.
    command = EngineCommand{};
    for (int i = 1; i < argc; ++i) {
        std::string_view arg;
        std::string_view value;
        if (!terminal::read_option(argc, argv, i, &engine_takes_value, arg, value, error))
            return false;
        bool sound_value = false;
        const bool sound_option = sound::is_sound_option(arg, sound_value);
        if (sound_option) {
            if (!sound::apply_sound_option(arg, value, command.sound, error)) return false;
        } else if (arg == "--state") {
            // With an empty name refused here, an empty path after the loop can only mean that no
            // default was found.
            if (value.empty()) {
                error = "--state needs a file name";
                return false;
            }
            command.state_path = value;
            command.state_given = true;
        } else if (arg == "--joystick") {
            if (!terminal::joystick_number(value, command.joystick, error)) return false;
        } else if (arg == "--foreground") {
            command.foreground = true;
        } else if (arg == "--stop") {
            command.stop = true;
        } else if (arg == "--status") {
            command.status = true;
        } else if (arg == "--help" || arg == "-h") {
            command.help = true;
        } else if (arg == "--version") {
            command.version = true;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    if (command.stop && command.status) {
        error = "--stop and --status go one at a time";
        return false;
    }
    if (!command.state_given) command.state_path = terminal::default_state_path(env);
    // Help and version need no settings file, so --help without a home folder succeeds with an
    // empty path, while --stop and --status fail here unless --state names one.
    if (command.state_path.empty() && !command.help && !command.version) {
        error =
            "no home folder for the settings file: HOME is not set and the account has "
            "none; name the file with --state";
        return false;
    }
    return true;
}

// The sound options' lines come from the sound code; the rest are written by hand, so a new branch
// in the parser needs its line here.
std::string engine_usage_text() {
    return "Usage: tapikeyer-engine [options]\n"
           "The TapiKEYER keying engine, resident: it keys with its dot and dash keys, taken\n"
           "from the whole desktop (the setting keyboard = x11, evdev or setup's terminal),\n"
           "and with its switches (a joystick, a serial or parallel port), sounds the\n"
           "sidetone, and types what it decodes into the program that has the focus. It holds\n"
           "its settings file for as long as it runs, and goes into the background once it\n"
           "is ready; tapikeyer starts one when none runs.\n"
           "  --state FILE     the settings file (default\n"
           "                   $XDG_CONFIG_HOME/tapikeyer/engine.cfg, or\n"
           "                   ~/.config/tapikeyer/engine.cfg); one engine holds a file\n"
           "  --foreground     stay in the foreground and log to standard error\n"
           "  --status         what the running engine holds: its settings in force, its\n"
           "                   devices, the attached setup\n"
           "  --stop           end the running engine\n" +
           sound::sound_usage(true) +
           "  --joystick N     on GAME, the game controller or joystick N (0 the first)\n"
           "  --help           this text\n"
           "  --version        the version\n"
           "It answers on a socket in $XDG_RUNTIME_DIR/tapikeyer (without XDG_RUNTIME_DIR,\n"
           "/tmp/tapikeyer-UID), to this user alone, and logs beside it.\n"
           "\n"
           "Exit status: 0 done; 1 no engine is running (--stop, --status), or it could not\n"
           "start; 2 a wrong option, a runtime folder that cannot be used, or the settings\n"
           "file held by another engine (or its socket answered by one).\n";
}

}  // namespace linuxengine
