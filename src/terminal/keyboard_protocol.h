// Key releases through the terminal: the progressive keyboard protocol is asked for at start,
// without waiting for the answer, and turned on where the terminal says it has it. A terminal
// that knows the protocol answers its query before the primary device attributes, which every
// terminal answers; one that answers nothing stays as it is. Once pushed, the flags are read
// back: only a terminal that then reports event types sends releases. One that takes the push
// and reports none (or never answers again) has its presses taken alone, as a terminal's
// without the protocol; a press taken as held there would never be let go.
#pragma once

#include <string_view>

#include "terminal/key_decoder.h"

namespace terminal {

class KeyboardProtocol {
  public:
    // The flags in force, then the primary device attributes (DA1).
    static constexpr std::string_view probe = "\x1b[?u\x1b[c";
    // Flags 1, 2 and 8: event types need every key as an escape code, or releasing Enter,
    // Tab or Backspace sends the key again; 1 comes with 8.
    static constexpr std::string_view push = "\x1b[>11u";
    static constexpr std::string_view pop = "\x1b[<u";
    static constexpr std::string_view read_back = "\x1b[?u";
    static constexpr uint32_t event_types = 2;

    // The probe went out.
    void probed() { state_ = State::asked; }
    // An answer the key decoder took out of the input; returns what to write now.
    std::string_view answered(const TerminalAnswer& answer);
    // The flags are pushed: the pop is due on the way out.
    bool pushed() const { return state_ == State::pushed || state_ == State::releases; }
    // The flags read back after the push report event types: every press has a release.
    bool releases() const { return state_ == State::releases; }
    // What to write on the way out (once): the pop where the flags were pushed.
    std::string_view leave();

  private:
    enum class State { unasked, asked, pushed, releases, legacy, left };
    State state_ = State::unasked;
};

}  // namespace terminal
