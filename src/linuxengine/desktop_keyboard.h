// The whole desktop's keyboard, where the engine takes its keying keys from and types what it
// decodes: true press and release times whatever the terminal, the keys kept from every other
// program, the letters typed into the program that has the focus. On X11 through the server
// (x11_keyboard.h), elsewhere through the kernel's event devices (evdev_keyboard.h); without
// one, setup's terminal hands the engine its keys and takes its letters, as before.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace enginehost {
class HostedEngine;
}

namespace linuxengine {

class DesktopKeyboard {
  public:
    // Room for what a program types, as in the BIOS buffer.
    static constexpr int QUEUE_KEYS = 16;

    virtual ~DesktopKeyboard() = default;

    // The keys the engine keys on now, as KeyMap codes (the make scan code, 0xE0 in the high
    // byte for an extended key). Told again whenever they may have changed: the same keys
    // again cost nothing.
    virtual void take_keys(const std::vector<uint16_t>& codes) = 0;
    // What to wait on, up to `max`; how many.
    virtual int wake_fds(pollfd* out, int max) const = 0;
    // The engine's clock time of its next work of its own (a retry, a letter waiting for the
    // keys to be let go); UINT64_MAX for none.
    virtual uint64_t next_deadline_ns() const = 0;
    // Takes in what came without blocking: each press and release of a key it took goes to
    // engine.desktop_key with its stamp on the engine's clock; types what is due.
    virtual void poll(enginehost::HostedEngine& engine, uint64_t now_ns) = 0;
    // A BIOS key word (scan code high, CP437 character low) for the focused program; false
    // when QUEUE_KEYS wait already.
    virtual bool type(uint16_t key_word) = 0;
    // It takes keys and types: else setup's terminal is the engine's keyboard.
    virtual bool working() const = 0;
    // "x11 on :1: takes ; and '" or why it does not; a line of --status and the panel.
    virtual std::string status() const = 0;
    // What went wrong, each once, in order: for the exit and the panel.
    virtual const std::vector<std::string>& problems() const = 0;
};

}  // namespace linuxengine
