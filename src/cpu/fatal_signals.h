// What the process says, and how it gives the terminal back, when it dies while a program
// runs on the x86 CPU: by a fatal signal (a fault, or Unicorn's abort on a "tcg fatal
// error") or by the exit Unicorn makes when it cannot start. All of it is async-signal-safe:
// prepared bytes written with write(2) and the terminal's mode put back with tcsetattr.
#pragma once

#include <setjmp.h>
#include <termios.h>

#include <string>

namespace cpu {

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on a stack of their
// own) and the exit note. `who` opens each message ("tapikeyer: FILE.COM").
void guard_fatal_signals(const std::string& who);
// The terminal to give back before the message: `bytes` written to `fd`, then `mode` set,
// and standard error put back on `stderr_fd` when that is not -1.
void set_terminal_restore(int fd, const termios& mode, const std::string& bytes,
                          int stderr_fd = -1);
void clear_terminal_restore();
// From true to false, an exit the library makes is explained on the way out.
void note_library_exit(bool on);
// Unicorn 2.0.1's translator aborts the process on code it cannot take ("tcg fatal error").
// While `point` is set (nullptr: not), an abort the process raises itself jumps back to it
// instead, once; the library's engine must not be used again after that, not even closed.
// A SIGABRT sent from outside still ends the process, and so does one raised while the
// library runs the program's own code (own_code): a failed check there is no library's.
void catch_library_abort(sigjmp_buf* point);
// How many of the library's aborts were taken back so far: each left an engine that is never
// freed.
int library_aborts();
// Between these the library has called back into the program's own code (a hook).
void enter_own_code();
void leave_own_code();

}  // namespace cpu
