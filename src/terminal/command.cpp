/*
 * Turns the command line into CommandOptions and builds the help and version texts. parse_command
 * walks the arguments: read_option splits each into name and value, asking setup_takes_value
 * whether a value belongs there, and the result goes to the sound options or to a branch of its
 * own. Rules that join several options, and the default settings path, wait until the loop is
 * done, so the order of options doesn't matter to them. The first error ends parsing with a
 * message.
 */
#include "terminal/command.h"

#include <charconv>
#include <string_view>

#include "terminal/key_decoder.h"

#ifndef TAPIKEYER_VERSION
// Used only when the build defines none. It must be a string literal, because version_text joins
// it to its neighbours by literal concatenation.
#define TAPIKEYER_VERSION "0.90"
#endif

namespace terminal {

namespace {

// A null pointer and an empty string both count as not absolute, so an unset and an empty variable
// are treated alike.
bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// read_option calls this before parse_command looks at the name, so the two must agree. An option
// that needs a value but is absent here would have `--name=value` refused, and in `--name value`
// the value would be parsed as an option of its own.
bool setup_takes_value(std::string_view option) {
    bool sound_value = false;
    sound::is_sound_option(option, sound_value);
    return option == "--state" || option == "--machine" || option == "--joystick" ||
           option == "--program" || sound_value;
}

}  // namespace

// The first absolute candidate wins. With xdg_config_home "conf" and home "/home/u" the result is
// /home/u/.config/tapikeyer/engine.cfg. Only the string is built here; no folder is looked up or
// created.
std::string default_state_path(const Environment& env) {
    std::string base;
    // The XDG rules ignore a relative XDG_CONFIG_HOME; a relative home would be the current
    // folder's.
    if (absolute(env.xdg_config_home)) {
        base = env.xdg_config_home;
    } else if (absolute(env.home)) {
        base = std::string(env.home) + "/.config";
    } else if (absolute(env.account_home)) {
        base = std::string(env.account_home) + "/.config";
    } else {
        return {};
    }
    return base + "/tapikeyer/engine.cfg";
}

// name and value are views into argv, so they last as long as it does. The caller guarantees i <
// argc. Both `--volume=70` and `--volume 70` give "--volume" and "70"; the second form also moves
// i onto the value, and the caller's own increment then steps past it.
bool read_option(int argc, const char* const* argv, int& i, bool (*takes_value)(std::string_view),
                 std::string_view& name, std::string_view& value, std::string& error) {
    name = argv[i];
    value = {};
    bool has_value = false;
    // Only the first equals sign splits, so `--state=/a=b` keeps "/a=b" whole. An argument without
    // the two dashes is never split.
    if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
        // The value is taken before name is shortened, because it is cut from the same view.
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_value = true;
    }
    const bool needs = takes_value(name);
    // has_value is kept apart from an empty value: `--state=` has one, though empty, so the next
    // argument isn't swallowed and parse_command can ask for a file name. An unknown name with a
    // value is refused here too, as takes_value denies it.
    if (!needs && has_value) {
        error = "option '" + std::string(name) + "' takes no value";
        return false;
    }
    if (needs && !has_value) {
        if (i + 1 >= argc) {
            error = "option '" + std::string(name) + "' needs a value";
            return false;
        }
        // The next argument is taken whatever it looks like, leading dashes included.
        value = argv[++i];
    }
    return true;
}

// n is written only on success, so the caller's earlier number survives a bad value. The whole
// text must be digits in range: "1a" stops before its end and "100" is too high.
bool joystick_number(std::string_view value, int& n, std::string& error) {
    int got = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), got);
    if (ec != std::errc{} || end != value.data() + value.size() || got < 0 || got > 99) {
        error = "--joystick is a device number 0..99, not '" + std::string(value) + "'";
        return false;
    }
    n = got;
    return true;
}

bool parse_command(int argc, const char* const* argv, const Environment& env,
                   CommandOptions& options, std::string& error) {
    // Starts from the defaults, so nothing the caller left in options survives, even when parsing
    // fails later.
    options = CommandOptions{};
    bool state_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg;
        std::string_view value;
        // May advance i past a separate value, which is why i goes by reference.
        if (!read_option(argc, argv, i, &setup_takes_value, arg, value, error)) return false;
        bool sound_value = false;
        const bool sound_option = sound::is_sound_option(arg, sound_value);
        if (sound_option) {
            if (!sound::apply_sound_option(arg, value, options.sound, error)) return false;
        } else if (arg == "--no-panel") {
            options.panel = false;
        } else if (arg == "--joystick") {
            if (!joystick_number(value, options.joystick, error)) return false;
        } else if (arg == "--state") {
            if (value.empty()) {
                error = "--state needs a file name";
                return false;
            }
            // Copies the text out of argv, so options doesn't depend on it afterwards. A second
            // --state replaces the first.
            options.state_path = value;
            state_given = true;
        } else if (arg == "--machine") {
            if (!pcmodel::profile_from_name(value, options.machine)) {
                error = "unknown machine '" + std::string(value) + "' (" +
                        pcmodel::profile_names() + ")";
                return false;
            }
        } else if (arg == "--program") {
            if (value.empty()) {
                error = "--program needs a file name";
                return false;
            }
            options.program = value;
        } else if (arg == "--no-engine") {
            options.engine = false;
        } else if (arg == "--help" || arg == "-h") {
            // Only noted: the loop goes on, so a wrong option after --help is still an error.
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    // Checked after the loop, so `--sound-file a.wav --no-engine` is refused in either order.
    if (!options.engine && !options.sound.file.empty()) {
        error = "--sound-file needs the engine: it writes what the engine sounds";
        return false;
    }
    if (!state_given) options.state_path = default_state_path(env);
    // An empty path is an error only when an engine needs the file; --no-engine, --help and
    // --version work without a home folder.
    if (options.state_path.empty() && options.engine && !options.help && !options.version) {
        error =
            "no home folder for the settings file: HOME is not set and the account has "
            "none; name the file with --state";
        return false;
    }
    return true;
}

// The leading std::string lets + join the pieces, since two literals can't be added. The machine
// and sound parts and the Ctrl-Break name come from their own modules, so a change there shows
// here without an edit. Passing true picks the sound text for a program that opens an audio
// device.
std::string usage_text() {
    return std::string(
               "Usage: tapikeyer [options]\n"
               "Runs TapiKEYER setup in this terminal on a PC of our own, attached to the\n"
               "resident keying engine, tapikeyer-engine, that holds the settings file (started\n"
               "first where none runs; it outlives setup).\n"
               "  --state FILE     the engine's settings file (default\n"
               "                   $XDG_CONFIG_HOME/tapikeyer/engine.cfg, or\n"
               "                   ~/.config/tapikeyer/engine.cfg); one engine holds it at a\n"
               "                   time, with .FILE.tapikeyer-lock beside it while it runs\n"
               "                   (where no lock can be had, it saves nothing), and one\n"
               "                   setup at a time is attached to that engine\n") +
           pcmodel::profile_usage() +
           "  --no-engine      setup alone, unlinked, with its built-in values\n"
           "  --program FILE.COM\n"
           "                   run the DOS build of setup (a .COM) on the PC's x86 CPU\n" +
           sound::sound_usage(true) +
           "                   (the sound and joystick options go to an engine that\n"
           "                   setup starts)\n" +
           "  --no-panel       no engine panel (it shows, beside or below the PC's 80x25\n"
           "                   screen, when the terminal has 26 more columns or 6 more rows:\n"
           "                   settings, last feedback, keying, sound device)\n"
           "  --joystick N     on GAME, the game controller or joystick N (0 the first, as\n"
           "                   SDL counts them); buttons 1 and 2 are the left and right\n"
           "                   switches, and one may be plugged in while the program runs.\n"
           "                   The [ and ] keys stand in for them as well.\n"
           "  --help           this text\n"
           "  --version        the version\n"
           "Keys are a PC's (US layout): Ctrl-C is the PC's, " +
           ctrl_break_name +
           " is Ctrl-Break, and the\n"
           "form ignores both; leave with Q (Quit, don't save) or R (Run). On a name item\n"
           "(Directory, Name, Macro) a letter is typed into the field: move off it first.\n"
           "Ctrl-S, Ctrl-A and Ctrl-L are the engine's own hotkeys, which this engine takes\n"
           "and ignores (the ok tone): Ctrl-S saves nothing, S does. The screen needs 80x25.\n" +
           "Keying: where the terminal reports key releases (the progressive keyboard\n"
           "protocol: kitty, foot, WezTerm, Ghostty) and on a joystick, one key keys a dot\n"
           "when held under two dots, else a dash; two keys with code pacing are Iambic (a\n"
           "held key repeats its element, both held alternate; the engine setting iambic =\n"
           "B also remembers a key down as an element begins), without it a Bug (the dot\n"
           "key repeats dots, the dash key sounds as long as it is held and is a dot under\n"
           "two dots). Elsewhere a press is one element, and in one-key mode a second press\n"
           "within three dots makes a dash, else a dot sounds when the three dots end; a\n"
           "modifier as the one key keys nothing there.\n" +
           sound::sound_notes() +
           "Sound goes to the sound server where one runs (PulseAudio, or PipeWire's\n"
           "PulseAudio service), else to SDL's audio: SDL_AUDIODRIVER chooses another of\n"
           "its drivers (alsa, ...) and AUDIODEV the device (an ALSA name such as hw:1,0,\n"
           "or a sink's name with SDL_AUDIODRIVER=pulseaudio).\n"
           "Without one the program runs the same, silent, says why in the panel, and\n"
           "flashes the terminal for the error tone.\n";
}

std::string version_text() {
    return "tapikeyer (TapiKEYER setup) " TAPIKEYER_VERSION "\n";
}

}  // namespace terminal
