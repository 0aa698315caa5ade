#include "terminal/keyboard_protocol.h"

namespace terminal {

namespace {
constexpr std::string_view push_and_read_back = "\x1b[>11u\x1b[?u";
static_assert(push_and_read_back.substr(0, KeyboardProtocol::push.size()) ==
              KeyboardProtocol::push);
}  // namespace

std::string_view KeyboardProtocol::answered(const TerminalAnswer& answer) {
    if (state_ == State::pushed) {
        // The probe's DA1 may come after the push went out; only the flags tell.
        if (answer.kind == TerminalAnswer::Kind::keyboard_flags &&
            (answer.flags & event_types) != 0) {
            state_ = State::releases;
        }
        return {};
    }
    if (state_ != State::asked) return {};
    if (answer.kind == TerminalAnswer::Kind::keyboard_flags) {
        state_ = State::pushed;
        return push_and_read_back;
    }
    // DA1 before any flags: the terminal does not know the protocol.
    state_ = State::legacy;
    return {};
}

std::string_view KeyboardProtocol::leave() {
    const bool was_pushed = pushed();
    state_ = State::left;
    return was_pushed ? pop : std::string_view{};
}

}  // namespace terminal
