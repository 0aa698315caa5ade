// The setup program's entry: start, run the form, leave the screen clean, exit with 0.
#pragma once

// For a host that may run the program more than once: the loaded state first.
[[noreturn]] void program_entry(int argc, char** argv);

// For a program just loaded, whose static words all hold their initial values (DOS start-up).
[[noreturn]] void loaded_program_entry(int argc, char** argv);

// Every static word back as the program is loaded, so that a host can run it again.
void start_from_loaded_state();
