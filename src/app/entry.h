// The setup program's entry: start, run the form, leave the screen clean, exit with 0.
#pragma once

[[noreturn]] void program_entry(int argc, char** argv);

// Every static word back as the program is loaded, so that a host can run it again.
void start_from_loaded_state();
