// The headless runner: the real program on the PC model with virtual time, fed by a key
// script, printing what a person would see.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "pcmodel/profiles.h"
#include "sound/sound_options.h"

namespace pcmodel {
class Pc;
}

namespace headless {

struct Options {
    pcmodel::Profile machine = pcmodel::Profile::vga;
    bool engine = true;  // --engine sim (true) or none
    // --engine-set NAME=VALUE, in the order given.
    std::vector<std::pair<std::string, std::string>> engine_settings;
    std::string state_file;  // --state FILE; empty: the engine writes nothing
    std::string keys;
    std::string keys_file;  // --keys-file FILE, "-" for standard input; instead of --keys
    std::vector<std::string> dumps{"screen", "cursor"};
    std::vector<std::string> program_arguments;
    std::string program;  // --program FILE.COM: the DOS build on the emulated CPU
    // Not on the command line; for the fuzz targets: the pause a person leaves before each
    // key, and a look at the PC model before each token of the script is acted on and once
    // the script is used up.
    uint32_t typing_gap_ms = 50;
    std::function<void(const pcmodel::Pc&)> before_token;
    sound::SoundOptions sound;
    // Waits are jumped over (the same dumps, sooner); off, every poll runs, for comparisons.
    bool jumps = true;
    // How long a run waits for another engine to let go of the --state file.
    int state_wait_ms = 10'000;
    // Not on the command line: a character the engine typed holds the next key back by the
    // typing gap, as a key typed by hand would. Off, the script keeps its own rhythm, as a
    // person keying does, and each key follows the one before by the gap and its waits.
    bool typed_holds_keys = true;
};

// False with a message for a malformed command line; `help` is set for --help, `version`
// for --version.
bool parse_options(int argc, char** argv, Options& options, bool& help, std::string& error);
bool parse_options(int argc, char** argv, Options& options, bool& help, bool& version,
                   std::string& error);
std::string usage();
std::string version_text();
// Runs the program once; returns the process's exit status (2 for a malformed script, a bad
// engine setting or a refused --program file, 1 when the emulated CPU could not go on).
int run(const Options& options, std::ostream& out, std::ostream& err);
// The same with another program in setup's place, for tests of the runner itself.
using ProgramEntry = void (*)(int, char**);
int run(const Options& options, std::ostream& out, std::ostream& err, ProgramEntry entry);

}  // namespace headless
