// The setup program's entry: start, run the form, leave the screen clean, exit with 0.
#pragma once

[[noreturn]] void program_entry(int argc, char** argv);
