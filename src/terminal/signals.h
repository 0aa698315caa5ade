// The signals a terminal program must answer: a resize, the requests to end (SIGINT,
// SIGTERM, SIGHUP, and the others that would end it unanswered: SIGUSR1, SIGALRM, SIGXCPU,
// ...; SIGTRAP and SIGSYS when sent from outside), the request to stop (SIGTSTP), which waits until
// the terminal is given back, and the go-on after a stop (SIGCONT), after which the terminal may
// show anything. The handlers only note them; the front end acts between two steps of the program,
// where the terminal can be restored safely. The signals nothing survives get the terminal's last
// words written on their way.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace terminal {

// Installs the handlers (once). Call before the terminal is set up, so that the curses
// library keeps its own hands off these signals.
void install_signal_handlers();
// A descriptor that becomes readable when a signal arrives, to wake a poll().
int signal_wake_fd();
// The ending signal that arrived, or 0.
int pending_end_signal();
// True once after each resize.
bool take_resize();
// True once after the process was stopped and went on.
bool take_continued();
// True once after a request to stop (SIGTSTP): the terminal is to be given back first.
bool take_stop();
// Stops the process as SIGTSTP does; returns once it goes on.
void stop_now();
// Empties the wake descriptor.
void drain_signal_wake();
// What the terminal on `fd` must still get if the process dies of a signal it cannot live
// through (a crash, an abort, SIGQUIT): `bytes` (at most max_last_words; empty for nothing)
// and then, where given, its `mode` as it was before the screen was taken.
constexpr size_t max_last_words = 512;
void set_last_words(int fd, std::string_view bytes, const termios* mode = nullptr);
// Where standard error goes back to before those last words (and a sanitizer's report) if
// the process dies meanwhile; -1 for nowhere.
void set_stderr_back(int fd);
// Called first when the process dies of such a signal: async-signal-safe work of the
// program's own (the serial lines put back); null for none.
void set_dying_hook(void (*hook)());

}  // namespace terminal
