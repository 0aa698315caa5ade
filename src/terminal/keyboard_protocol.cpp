#include "terminal/keyboard_protocol.h"

namespace terminal {

std::string_view KeyboardProtocol::answered(const TerminalAnswer& answer) {
    if (state_ != State::asked) return {};
    if (answer.kind == TerminalAnswer::Kind::keyboard_flags) {
        state_ = State::pushed;
        return push;
    }
    // DA1 before any flags: the terminal does not know the protocol.
    state_ = State::legacy;
    return {};
}

std::string_view KeyboardProtocol::leave() {
    const bool was_pushed = state_ == State::pushed;
    state_ = State::left;
    return was_pushed ? pop : std::string_view{};
}

}  // namespace terminal
