// The terminal's title, where it has one, as a place for feedback that is seen at any size:
// terminfo's status line where that is the title (hs with tsl and fsl sending an OSC or APC
// string), else the title of the usual xterm-like terminals (the XT flag). Where the terminal
// keeps a stack of titles, the one before is kept and comes back on the way out.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

class TerminalTitle {
  public:
    // From the terminfo entry in force: call once curses has the terminal.
    void probe();
    bool available() const { return mode_ != Mode::none; }
    // The bytes that make `text` the title; the first also keeps the title before.
    std::string set(std::string_view text);
    // The bytes that bring back the title before, once; empty when none was set.
    std::string leave();
    // What leave() would send now, for a way out that has no time to ask.
    std::string leaving() const;

  private:
    enum class Mode { none, status_line, xterm };
    Mode mode_ = Mode::none;
    const char* to_status_ = nullptr;
    const char* from_status_ = nullptr;
    bool pushed_ = false;
};

}  // namespace terminal
