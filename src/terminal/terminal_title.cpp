#include "terminal/terminal_title.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

#include "terminal/frame_writer.h"
#include "terminal/text_fit.h"

namespace terminal {
namespace {

const char* string_cap(const char* name) {
    const char* cap = tigetstr(name);
    return cap != nullptr && cap != reinterpret_cast<char*>(-1) ? cap : nullptr;
}

// xterm's title stack (XTWINOPS 22 and 23), which tmux and kitty keep too; a terminal
// without it ignores both, and the last title then stays.
constexpr std::string_view push_title = "\x1b[22;0t";
constexpr std::string_view pop_title = "\x1b[23;0t";

}  // namespace

void TerminalTitle::probe() {
    mode_ = Mode::none;
    to_status_ = string_cap("tsl");
    from_status_ = string_cap("fsl");
    // A status line that is drawn on the screen (a cursor move to a last row) is no title.
    const bool title_string = to_status_ != nullptr && to_status_[0] == '\x1b' &&
                              (to_status_[1] == ']' || to_status_[1] == '_');
    if (tigetflag("hs") > 0 && title_string && from_status_ != nullptr) {
        mode_ = Mode::status_line;
    } else if (tigetflag("XT") > 0) {
        mode_ = Mode::xterm;
    }
}

std::string TerminalTitle::set(std::string_view text) {
    std::string out;
    if (mode_ == Mode::none) return out;
    if (!pushed_) out += push_title;
    pushed_ = true;
    const std::string shown = shown_text(text);
    if (mode_ == Mode::status_line) {
        append_cap(out, tiparm(to_status_, 0));
        out += shown;
        append_cap(out, from_status_);
    } else {
        out += "\x1b]2;" + shown + "\x07";
    }
    return out;
}

std::string TerminalTitle::leave() {
    std::string out = leaving();
    pushed_ = false;
    return out;
}

std::string TerminalTitle::leaving() const {
    return pushed_ ? std::string(pop_title) : std::string();
}

}  // namespace terminal
