// tapikeyer: TapiKEYER setup in a terminal, attached to the resident engine that holds its
// settings file (started first where none runs), as the engine itself starts it.
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "cpu/dos_program.h"
#include "cpu/fatal_signals.h"
#include "cpu/program_file.h"
#include "pcmodel/pc.h"
#include "terminal/command.h"
#include "terminal/frontend.h"
#include "terminal/restore_bytes.h"
#include "terminal/signals.h"

#ifdef TAPIKEYER_HAVE_ENGINE
#include "enginehost/printable.h"
#include "enginehost/settings_file.h"
#include "enginehost/special_file.h"
#include "enginelink/client.h"
#include "enginelink/paths.h"
#include "enginelink/starter.h"
#include "terminal/engine_panel.h"
#endif

namespace {

// Each message in one write, as the unbuffered standard error takes it.
void say(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

#ifdef TAPIKEYER_HAVE_ENGINE
using enginehost::printable;

// Attaches to the engine holding the settings file, starting one where none runs; false with
// the lines to show (safe to show) and the exit status. `said` tells the panel which engine it is.
bool attach_engine(const terminal::CommandOptions& options, const terminal::Environment& env,
                   enginelink::EngineLink& link, std::string& said, bool& started,
                   std::string& notes, std::string& error, int& status) {
    status = 2;
    std::string folder;
    if (!enginelink::runtime_folder(folder, error)) {
        error = "tapikeyer: " + printable(error, 0);
        return false;
    }
    const std::string socket =
        folder + "/" +
        enginelink::socket_name(options.state_path, terminal::default_state_path(env));
    using Attached = enginelink::EngineLink::Attached;
    Attached attached = link.attach(socket, error);
    started = false;
    if (attached == Attached::no_engine) {
        std::string words;
        const int ended = enginelink::start_engine(
            {enginelink::absolute_path(options.state_path), options.sound, options.joystick},
            words);
        while (!words.empty() && words.back() == '\n') words.pop_back();
        if (ended != 0) {
            // Its own words say why, each line its own.
            error = words.empty() ? "tapikeyer: the engine did not start" : words;
            status = ended == 2 ? 2 : 1;
            return false;
        }
        started = true;
        // What it said besides where it runs (a settings line it could not take) is told
        // below the screen setup leaves, where it stays to be read.
        for (size_t at = 0; at < words.size();) {
            const size_t end = std::min(words.find('\n', at), words.size());
            const std::string line = words.substr(at, end - at);
            if (line.find("resident as process") == std::string::npos) notes += line + '\n';
            at = end + 1;
        }
        attached = link.attach(socket, error);
        if (attached == Attached::no_engine) error = "the engine started but does not answer";
    }
    if (attached == Attached::busy) {
        error = "tapikeyer: setup (process " + std::to_string(link.holder_pid()) +
                ") is attached to the engine (process " + std::to_string(link.engine_pid()) +
                ") of " + printable(options.state_path, 0) + "; one setup at a time";
        return false;
    }
    if (attached != Attached::attached) {
        error = "tapikeyer: " + printable(error, 0);
        return false;
    }
    said = (started ? "started, process " : "process ") + std::to_string(link.engine_pid());
    return true;
}

// What setup leaves said below the screen about the engine it was attached to: what of its
// devices failed since setup attached (`problems_before` of them before), a failed save, the
// settings in force that the file does not hold.
void tell_engine_at_exit(const terminal::CommandOptions& options, enginelink::EngineLink& link,
                         bool started, size_t problems_before, const std::string& notes) {
    say(notes);
    const std::string file = printable(options.state_path, 0);
    if (!link.alive()) {
        say("tapikeyer: the engine is gone (" + link.ended() +
            "); the settings it held in force went with it, " + file + " keeps the last saved\n");
        return;
    }
    enginelink::EngineView v;
    if (!link.view(v)) return;
    // Only the latest few come with a view; the older ones count but are not told.
    for (size_t i = problems_before; i < v.problems.size(); ++i) {
        if (!v.problems[i].empty()) say("tapikeyer: " + v.problems[i] + '\n');
    }
    if (v.save.count > 0 && !v.save.saved)
        say("tapikeyer: settings not saved to " + file + ": " + v.save.reason + '\n');
    if (v.save.count > 0 && !v.save.note.empty()) say("tapikeyer: " + v.save.note + '\n');
    enginehost::Settings on_disk;
    std::string ignored;
    if (enginehost::load_settings_file(options.state_path, on_disk, ignored) !=
            enginehost::LoadResult::failed &&
        !(v.settings == on_disk)) {
        say("tapikeyer: the engine (process " + std::to_string(link.engine_pid()) +
            ") keeps the settings in force until it ends; they are not those of " + file +
            ", where S (Save only) writes them\n");
    }
    const bool sound_asked =
        !options.sound.file.empty() || !options.sound.device || options.joystick != 0;
    if (!started && sound_asked) {
        say("tapikeyer: the engine was running already, so the sound and joystick "
            "options were not its own; they apply to an engine that setup starts "
            "(tapikeyer-engine --stop ends this one)\n");
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a save must fail (EFBIG) like any other, not end the process
    // with the terminal still in the program's hands.
    std::signal(SIGXFSZ, SIG_IGN);
    terminal::CommandOptions options;
    std::string error;
    const passwd* account = getpwuid(getuid());
    const terminal::Environment env{std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                    account != nullptr ? account->pw_dir : nullptr};
    if (!terminal::parse_command(argc, argv, env, options, error)) {
        say("tapikeyer: " + error + "\nTry 'tapikeyer --help'.\n");
        return 2;
    }
    if (options.help) {
        std::fputs(terminal::usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(terminal::version_text().c_str(), stdout);
        return 0;
    }
    options.program = cpu::program_file(options.program);
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        say(std::string("tapikeyer: standard ") + (isatty(STDIN_FILENO) ? "output" : "input") +
            " is not a terminal; run it in one (tapikeyer-headless runs without)\n");
        return 2;
    }

#ifdef TAPIKEYER_HAVE_ENGINE
    // Nothing the program would wait on, with the terminal not yet its own.
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--program", options.program},
          {"--sound-file", options.sound.file}}) {
        if (const std::string why = path.empty() ? "" : enginehost::special_file(path);
            !why.empty()) {
            say(std::string("tapikeyer: ") + option + ' ' + enginehost::printable(path, 0) + ": " +
                why + '\n');
            return 2;
        }
    }
#endif
    cpu::DosProgram program;
    if (!options.program.empty() && !program.open(options.program, error)) {
        say("tapikeyer: --program " + enginehost::printable(error, 0) + '\n');
        return 2;
    }

    terminal::install_signal_handlers();
    pcmodel::Pc pc(options.machine, pcmodel::TimeMode::real_time);
    pc.record_far_calls(false);
    std::vector<std::string> arguments;
#ifdef TAPIKEYER_HAVE_ENGINE
    enginelink::EngineLink link;
    bool started = false;
    size_t problems_before = 0;
    std::string engine_said;
    std::string engine_notes;
    if (options.engine) {
        int status = 2;
        if (!attach_engine(options, env, link, engine_said, started, engine_notes, error, status)) {
            say(error + '\n');
            return status;
        }
        if (!link.install(pc, error)) {
            say("tapikeyer: " + printable(error, 0) + '\n');
            return 1;
        }
        arguments.push_back(link.argument());
        // What an engine found running met before is not this run's to tell again.
        enginelink::EngineView at_start;
        if (!started && link.view(at_start)) problems_before = at_start.problems.size();
    }
    terminal::EnginePanel panel(options.engine ? &link : nullptr, options.panel, engine_said);
#endif
    pc.set_arguments(arguments);

    if (!options.program.empty()) {
        // The CPU starts before the terminal is taken: what it may not survive then leaves
        // the terminal as it was. A signal to end is seen at the end of a slice of the CPU.
        cpu::guard_fatal_signals("tapikeyer: " + enginehost::printable(options.program, 0));
        program.set_end_check([] { return terminal::pending_end_signal() != 0; });
        if (!program.load(pc, arguments, error)) {
            say("tapikeyer: --program " + enginehost::printable(options.program, 0) + ": " +
                enginehost::printable(error, 0) + '\n');
            return 2;
        }
    }

    termios cooked{};
    const bool have_mode = tcgetattr(STDOUT_FILENO, &cooked) == 0;
    terminal::Frontend frontend;
    if (!frontend.open(terminal::TerminalSetup{}, error)) {
        say("tapikeyer: " + error + '\n');
        return 2;
    }
    if (!options.program.empty() && have_mode) {
        cpu::set_terminal_restore(STDOUT_FILENO, cooked, terminal::restore_bytes(),
                                  frontend.terminal_stderr());
    }
    pc.set_host(&frontend);
#ifdef TAPIKEYER_HAVE_ENGINE
    frontend.set_companion(&panel);
    pc.add_deadline([&panel] { return panel.next_deadline_ns(); });
#endif
    std::string fault;
    const pcmodel::RunResult result =
        options.program.empty() ? pc.run(program_entry) : program.run(pc, fault);
    if (program.ended_by_check()) {
        // As the front end ends on the signal between two steps of the host build.
        cpu::clear_terminal_restore();
        frontend.restore();
        return 128 + terminal::pending_end_signal();
    }
    frontend.finish(pc);
    cpu::clear_terminal_restore();
#ifdef TAPIKEYER_HAVE_ENGINE
    if (options.engine) tell_engine_at_exit(options, link, started, problems_before, engine_notes);
#endif
    if (!fault.empty()) {
        say("tapikeyer: " + enginehost::printable(options.program, 0) + ": " +
            enginehost::printable(fault, 0) + '\n');
        return 1;
    }
    return result.status;
}
