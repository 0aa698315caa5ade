// What gives a terminal back without curses, for a process that is dying (cpu/fatal_signals.h):
// leave the alternate screen, normal video, the cursor shown.
#pragma once

#include <string>

namespace terminal {

// From the terminal curses has set up (after Frontend::open); empty before.
std::string restore_bytes();

}  // namespace terminal
