/*
 * Feeds tables of command lines to terminal::parse_command and compares the outcome, the options
 * and a piece of the error text with what each row wants. The rows go through parse(), which puts
 * the program name in front and gathers everything into a fresh Parsed, so no row sees another's
 * options. The home folders travel in an Environment value instead of the process's own variables.
 * The default state file and the help text are checked by calling their functions directly.
 */
#include "terminal/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using terminal::CommandOptions;
using terminal::Environment;

// The command line `tapikeyer ARGS...` parsed; `shown` holds the arguments for a failure message.
struct Parsed {
    bool ok;
    CommandOptions options;
    std::string error;
    std::string shown;
};

Parsed parse(const std::vector<const char*>& args, const Environment& env) {
    // The program's name fills argv[0], so {"--machine", "mda"} is passed with a count of 3. No
    // null pointer follows the last argument, as one would in main's argv: the parser has to stop
    // at the count.
    std::vector<const char*> argv{"tapikeyer"};
    argv.insert(argv.end(), args.begin(), args.end());
    Parsed p{};
    p.ok = terminal::parse_command(static_cast<int>(argv.size()), argv.data(), env, p.options,
                                   p.error);
    // A blank follows the last argument too, which lets the checks stream `shown` and the error
    // one after the other.
    for (const char* a : args) p.shown += std::string(a) + ' ';
    return p;
}

// One row of the Options table. A refused row is judged by `ok` and `error_part` alone; its path,
// machine and engine are fillers that are not compared.
struct ParseCase {
    std::vector<const char*> args;
    bool ok;
    std::string state_path;
    pcmodel::Profile machine;
    bool engine;
    std::string error_part;
};

TEST(Command, Options) {
    const Environment env{"/xdg", "/home/u"};
    // A value may be the next argument or follow '='. The rows without --state want the default
    // path built from the "/xdg" above; the refused ones cover a value left out, an empty one, and
    // one given to a switch that takes none.
    const ParseCase cases[] = {
        {{}, true, "/xdg/tapikeyer/engine.cfg", pcmodel::Profile::vga, true, ""},
        {{"--state", "s.cfg"}, true, "s.cfg", pcmodel::Profile::vga, true, ""},
        {{"--state=/tmp/a b.cfg"}, true, "/tmp/a b.cfg", pcmodel::Profile::vga, true, ""},
        {{"--machine", "mda"}, true, "/xdg/tapikeyer/engine.cfg", pcmodel::Profile::mda, true, ""},
        {{"--machine=cga-co", "--no-engine"},
         true,
         "/xdg/tapikeyer/engine.cfg",
         pcmodel::Profile::cga_co,
         false,
         ""},
        {{"--machine", "pcjr"}, false, "", pcmodel::Profile::vga, true, "unknown machine 'pcjr'"},
        {{"--machine"}, false, "", pcmodel::Profile::vga, true, "needs a value"},
        {{"--state"}, false, "", pcmodel::Profile::vga, true, "needs a value"},
        {{"--state="}, false, "", pcmodel::Profile::vga, true, "needs a file name"},
        {{"--no-engine=1"}, false, "", pcmodel::Profile::vga, true, "takes no value"},
        {{"--frobnicate"}, false, "", pcmodel::Profile::vga, true, "unknown option '--frobnicate'"},
        {{"extra"}, false, "", pcmodel::Profile::vga, true, "unknown option 'extra'"},
    };
    for (const ParseCase& c : cases) {
        const Parsed parsed = parse(c.args, env);
        const bool ok = parsed.ok;
        const CommandOptions& options = parsed.options;
        const std::string& error = parsed.error;
        const std::string& shown = parsed.shown;
        // A wrong outcome ends the test here, since the branch below would otherwise compare the
        // fillers of a refused row.
        ASSERT_EQ(ok, c.ok) << shown << error;
        if (!ok) {
            // Only a part of the message is looked for, so its other words may change. An empty
            // `error_part` would be found in any text, hence each refused row names one.
            EXPECT_NE(error.find(c.error_part), std::string::npos) << shown << error;
            continue;
        }
        EXPECT_EQ(options.state_path, c.state_path) << shown;
        EXPECT_EQ(options.machine, c.machine) << shown;
        EXPECT_EQ(options.engine, c.engine) << shown;
    }
}

TEST(Command, ProgramNamesTheDosBuild) {
    const Environment env{"/xdg", "/home/u"};
    const struct {
        std::vector<const char*> args;
        std::string program;  // empty: refused
    } cases[] = {
        {{"--program", "TPKSETUP.COM"}, "TPKSETUP.COM"},
        {{"--program=/d/T.COM", "--no-engine"}, "/d/T.COM"},
        {{"--program="}, ""},
        {{"--program"}, ""},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.args, env);
        const bool ok = parsed.ok;
        const CommandOptions& options = parsed.options;
        const std::string& error = parsed.error;
        EXPECT_EQ(ok, !c.program.empty()) << c.args[0] << ' ' << error;
        // Compared for refused rows as well: a --program without a usable value must leave the
        // option empty.
        EXPECT_EQ(options.program, c.program);
    }
}

TEST(Command, DefaultStateFile) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* account_home;  // the password database's
        std::string path;          // empty: none, never the current folder
    };
    // The folders are tried in the order of the fields, and one that is null, empty or relative is
    // passed over. A usable `xdg` gets "/tapikeyer/engine.cfg" added, the two homes
    // "/.config/tapikeyer/engine.cfg": "relative" with "/home/u" gives
    // /home/u/.config/tapikeyer/engine.cfg.
    const Case cases[] = {
        {"/cfg", "/home/u", "/home/pw", "/cfg/tapikeyer/engine.cfg"},
        {nullptr, "/home/u", "/home/pw", "/home/u/.config/tapikeyer/engine.cfg"},
        {"", "/home/u", nullptr, "/home/u/.config/tapikeyer/engine.cfg"},
        {"relative", "/home/u", nullptr, "/home/u/.config/tapikeyer/engine.cfg"},
        {nullptr, nullptr, "/home/pw", "/home/pw/.config/tapikeyer/engine.cfg"},
        {nullptr, "", "/home/pw", "/home/pw/.config/tapikeyer/engine.cfg"},
        {nullptr, "relative", "/home/pw", "/home/pw/.config/tapikeyer/engine.cfg"},
        {nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, "", ""},
        {"relative", nullptr, "relative", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal::default_state_path({c.xdg, c.home, c.account_home}), c.path)
            << (c.xdg ? c.xdg : "(unset)") << ' ' << (c.home ? c.home : "(unset)") << ' '
            << (c.account_home ? c.account_home : "(none)");
    }
}

// Without any home the default file has nowhere to go: a clear error, unless it is not needed.
TEST(Command, NoHomeIsAnErrorOnlyWhenTheDefaultFileIsNeeded) {
    const Environment homeless{nullptr, nullptr, nullptr};
    struct Case {
        std::vector<const char*> args;
        bool ok;
    };
    // Choosing a machine still needs the default file; naming another file, running without the
    // engine, or only asking for help or the version does not.
    const Case cases[] = {
        {{}, false},
        {{"--machine", "mda"}, false},
        {{"--state", "s.cfg"}, true},
        {{"--no-engine"}, true},
        {{"--help"}, true},
        {{"--version"}, true},
    };
    for (const Case& c : cases) {
        const Parsed parsed = parse(c.args, homeless);
        const bool ok = parsed.ok;
        const std::string& error = parsed.error;
        EXPECT_EQ(ok, c.ok) << parsed.shown << ' ' << error;
        if (!ok) {
            // The message has to name both the cause, HOME, and the way round it, --state.
            EXPECT_NE(error.find("HOME is not set"), std::string::npos) << error;
            EXPECT_NE(error.find("--state"), std::string::npos) << error;
        }
    }
}

TEST(Command, HelpNamesTheBreakKeyAndEveryMachine) {
    const std::string help = terminal::usage_text();
    EXPECT_NE(help.find("Ctrl-\\ is Ctrl-Break"), std::string::npos) << help;
    // Each machine by its name, and what it is.
    std::string names = pcmodel::profile_names() + ", ";
    // The ", " added above closes the last name like the others, so one search finds them all.
    // With "x, y, " the ends are 1 and 4, and the search from 6 finds nothing and stops the loop.
    for (size_t at = 0, end; (end = names.find(", ", at)) != std::string::npos; at = end + 2) {
        // Piece by piece: " " + a string trips GCC 12's false -Wrestrict (bug 105329) at -O3.
        std::string name = " ";
        name += names.substr(at, end - at);
        name += ", ";
        // The blank in front and the comma behind keep a name from matching inside a longer one,
        // and the article after it shows that a description follows, not just the next name of a
        // list.
        EXPECT_TRUE(help.find(name + "a") != std::string::npos ||
                    help.find(name + "the") != std::string::npos)
            << name;
    }
    for (const char* option : {"--state", "--machine", "--no-engine", "--help", "--version"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

}  // namespace

TEST(Command, SoundPanelAndJoystick) {
    const Environment env{"/xdg", "/home/u"};
    // The defaults let a refused row stop after its error text. They are also the values wanted
    // when no option is given.
    const struct {
        std::vector<const char*> args;
        const char* error_part;  // nullptr: accepted
        sound::Waveform waveform = sound::Waveform::sine;
        int volume = 50;
        bool device = true;
        std::string file = "";
        bool panel = true;
        int joystick = 0;
    } cases[] = {
        {{}, nullptr, sound::Waveform::sine, 50, true, "", true, 0},
        {{"--sound", "square", "--volume=0"},
         nullptr,
         sound::Waveform::square,
         0,
         true,
         "",
         true,
         0},
        {{"--no-sound", "--sound-file", "a.wav"},
         nullptr,
         sound::Waveform::sine,
         50,
         false,
         "a.wav",
         true,
         0},
        {{"--no-panel", "--joystick=2"}, nullptr, sound::Waveform::sine, 50, true, "", false, 2},
        {{"--volume", "100"}, nullptr, sound::Waveform::sine, 100, true, "", true, 0},
        {{"--volume", "101"}, "--volume is 0..100"},
        {{"--volume", "-1"}, "--volume is 0..100"},
        {{"--sound", "saw"}, "--sound is sine or square"},
        {{"--sound-file="}, "--sound-file needs a file name"},
        {{"--no-engine", "--sound-file", "a.wav"}, "--sound-file needs the engine"},
        {{"--joystick", "x"}, "--joystick is a device number"},
        {{"--no-sound=1"}, "takes no value"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.args, env);
        const bool ok = parsed.ok;
        const CommandOptions& options = parsed.options;
        const std::string& error = parsed.error;
        const std::string& shown = parsed.shown;
        ASSERT_EQ(ok, c.error_part == nullptr) << shown << error;
        if (!ok) {
            // `error_part` cannot be null here: the assertion above has already ended the test if
            // a row meant to be accepted was refused.
            EXPECT_NE(error.find(c.error_part), std::string::npos) << shown << error;
            continue;
        }
        EXPECT_EQ(options.sound.waveform, c.waveform) << shown;
        EXPECT_EQ(options.sound.volume, c.volume) << shown;
        EXPECT_EQ(options.sound.device, c.device) << shown;
        EXPECT_EQ(options.sound.file, c.file) << shown;
        EXPECT_EQ(options.panel, c.panel) << shown;
        EXPECT_EQ(options.joystick, c.joystick) << shown;
    }
}
