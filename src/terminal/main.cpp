// tapikeyer: TapiKEYER setup in a terminal, linked to the simulated engine as the engine itself
// starts it.
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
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

#ifdef TAPIKEYER_HAVE_SIMENGINE
#include "simengine/printable.h"
#include "simengine/settings_file.h"
#include "simengine/settings_lock.h"
#include "simengine/sim_engine.h"
#include "simengine/special_file.h"
#include "terminal/engine_panel.h"
#include "terminal/engine_sound.h"
#include "terminal/game_port.h"
#include "terminal/switch_lines.h"
#endif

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
        std::cerr << "tapikeyer: " << error << "\nTry 'tapikeyer --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << terminal::usage_text();
        return 0;
    }
    if (options.version) {
        std::cout << terminal::version_text();
        return 0;
    }
    options.program = cpu::program_file(options.program);
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::cerr << "tapikeyer: standard " << (isatty(STDIN_FILENO) ? "output" : "input")
                  << " is not a terminal; run it in one (tapikeyer-headless runs without)\n";
        return 2;
    }

#ifdef TAPIKEYER_HAVE_SIMENGINE
    // Nothing the program would wait on, with the terminal not yet its own.
    for (const auto& [option, path] :
         {std::pair<const char*, const std::string&>{"--program", options.program},
          {"--sound-file", options.sound.file}}) {
        if (const std::string why = path.empty() ? "" : simengine::special_file(path);
            !why.empty()) {
            std::cerr << "tapikeyer: " << option << ' ' << simengine::printable(path, 0) << ": "
                      << why << '\n';
            return 2;
        }
    }
#endif
    cpu::DosProgram program;
    if (!options.program.empty() && !program.open(options.program, error)) {
        std::cerr << "tapikeyer: --program " << simengine::printable(error, 0) << '\n';
        return 2;
    }

    terminal::install_signal_handlers();
    pcmodel::Pc pc(options.machine, pcmodel::TimeMode::real_time);
    pc.record_far_calls(false);
    std::vector<std::string> arguments;
#ifdef TAPIKEYER_HAVE_SIMENGINE
    std::unique_ptr<simengine::SimEngine> engine;
    // One engine holds a settings file: a second copy on it would silently undo the first's
    // saves. Where no lock can be had the run goes on read-only, its saves refused, and says
    // so where it stays readable after the alternate screen.
    simengine::SettingsLock state_lock;
    if (options.engine && !options.state_path.empty()) {
        switch (state_lock.take(options.state_path, 0, error)) {
            case simengine::SettingsLock::Result::busy:
                std::cerr << "tapikeyer: " << error
                          << "; one engine holds a settings file at a time\n";
                return 2;
            case simengine::SettingsLock::Result::unavailable:
                std::cerr << "tapikeyer: " << error << "; settings will not be saved\n";
                break;
            case simengine::SettingsLock::Result::held:
                break;
        }
    }
    if (options.engine) {
        engine = std::make_unique<simengine::SimEngine>(pc);
        if (!engine->use_state_file(options.state_path, error)) {
            std::cerr << "tapikeyer: " << error << '\n';
            return 1;
        }
        engine->install();
        arguments.push_back(engine->argument());
    }
    terminal::EngineSound engine_sound;
    if (engine != nullptr && !engine_sound.open(options.sound, *engine, error)) {
        std::cerr << "tapikeyer: --sound-file: " << simengine::printable(error, 0) << '\n';
        return 2;
    }
    // Taken up once the program waits with GAME the interface; without a joystick, [ and ]
    // stand in.
    terminal::GamePort game_port(options.joystick);
    // COM1..LPT4's devices, opened once the program waits on one of them.
    terminal::SwitchLines switch_lines;
    terminal::EnginePanel panel(engine.get(), &engine_sound, &game_port, options.panel,
                                &switch_lines);
#endif
    pc.set_arguments(arguments);

    if (!options.program.empty()) {
        // The CPU starts before the terminal is taken: what it may not survive then leaves
        // the terminal as it was. A signal to end is seen at the end of a slice of the CPU.
        cpu::guard_fatal_signals("tapikeyer: " + simengine::printable(options.program, 0));
        program.set_end_check([] { return terminal::pending_end_signal() != 0; });
        if (!program.load(pc, arguments, error)) {
            std::cerr << "tapikeyer: --program " << simengine::printable(options.program, 0) << ": "
                      << simengine::printable(error, 0) << '\n';
            return 2;
        }
    }

    termios cooked{};
    const bool have_mode = tcgetattr(STDOUT_FILENO, &cooked) == 0;
    terminal::Frontend frontend;
    if (!frontend.open(terminal::TerminalSetup{}, error)) {
        std::cerr << "tapikeyer: " << error << '\n';
        return 2;
    }
    if (!options.program.empty() && have_mode) {
        cpu::set_terminal_restore(STDOUT_FILENO, cooked, terminal::restore_bytes(),
                                  frontend.terminal_stderr());
    }
    pc.set_host(&frontend);
#ifdef TAPIKEYER_HAVE_SIMENGINE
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
#ifdef TAPIKEYER_HAVE_SIMENGINE
    // A last save that failed is told below the screen left behind.
    if (engine != nullptr && !engine->save_error().empty()) {
        std::cerr << "tapikeyer: settings not saved to "
                  << simengine::printable(options.state_path, 0) << ": " << engine->save_error()
                  << '\n';
    }
    if (engine != nullptr && !engine->unreadable_copy().empty()) {
        std::cerr << "tapikeyer: the settings file that could not be read is kept as "
                  << simengine::printable(engine->unreadable_copy(), 0) << '\n';
    }
    // Run leaves the engine resident; this one is the program's own and ends with it. Said
    // once, where the settings it holds are not those of the file (a failed save said so).
    if (engine != nullptr && engine->save_error().empty() && !options.state_path.empty()) {
        simengine::Settings on_disk;
        std::string ignored;
        if (simengine::load_settings_file(options.state_path, on_disk, ignored) !=
                simengine::LoadResult::failed &&
            !(engine->settings() == on_disk)) {
            std::cerr << "tapikeyer: the simulated engine ends with the program, and the changes "
                         "were not saved to "
                      << simengine::printable(options.state_path, 0) << '\n';
        }
    }
    for (const std::string& problem : switch_lines.problems())
        std::cerr << "tapikeyer: " << problem << '\n';
    if (!engine_sound.finish(pc.now_ns(), error))
        std::cerr << "tapikeyer: --sound-file: " << simengine::printable(error, 0) << '\n';
#endif
    if (!fault.empty()) {
        std::cerr << "tapikeyer: " << simengine::printable(options.program, 0) << ": "
                  << simengine::printable(fault, 0) << '\n';
        return 1;
    }
    return result.status;
}
