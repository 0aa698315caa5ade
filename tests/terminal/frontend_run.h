// A piece of the program on a real-time PC in the terminal front end, as tapikeyer runs it,
// for a child on a pseudo-terminal.
#pragma once

#include <functional>
#include <string>

#include "pcmodel/pc.h"
#include "terminal/frontend.h"
#include "terminal/signals.h"

// The run's exit status; 99 when the terminal cannot be taken.
inline int run_in_frontend(const std::function<void()>& program) {
    terminal::install_signal_handlers();
    pcmodel::Pc pc(pcmodel::Profile::vga, pcmodel::TimeMode::real_time);
    terminal::Frontend frontend;
    std::string error;
    if (!frontend.open(terminal::TerminalSetup{}, error)) return 99;
    pc.set_host(&frontend);
    const pcmodel::RunResult result = pc.run(program);
    frontend.finish(pc);
    return result.status;
}
