// The game port (interface GAME): a joystick or game controller through SDL, whose first two
// buttons are the engine's left and right switches. Presses and releases go to the engine
// with the time SDL took them, so one-key mode can tell a dot from a dash by how long a
// button was held. A joystick plugged in while the program runs is taken up at once.
//
// SDL and its joystick support come up only once the program waits with GAME the interface.
// From then on nothing is looked at on a clock: the program's poll() waits also on the
// announcements of devices coming and going (DeviceWatch) and on the open joystick's own
// event device, and SDL is read when one of them has something. Only a joystick with no event
// device to wait on (a virtual one) is read every BUTTON_POLL_NS while it keys.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "linuxengine/device_watch.h"

namespace enginehost {
class HostedEngine;
}

struct _SDL_Joystick;

namespace linuxengine {

class GamePort {
  public:
    static constexpr uint64_t BUTTON_POLL_NS = 2'000'000;
    static constexpr int MAX_WAKE_FDS = 3;

    explicit GamePort(int device_index) : index_(device_index) {}
    ~GamePort();
    GamePort(const GamePort&) = delete;
    GamePort& operator=(const GamePort&) = delete;

    // Brings up SDL's joystick support now; false with the reason when it cannot.
    bool open(std::string& reason);
    // Brings the port up when it is wanted and the program waits; reads SDL's events when a
    // device has something: plugged and unplugged devices, and the two buttons, which go to
    // the engine as switches at the model time they happened (now_ns less their age).
    void poll(enginehost::HostedEngine& engine, uint64_t now_ns, bool program_waits = true);
    uint64_t next_deadline_ns() const;
    // The descriptors the program's poll() waits on for the port; how many (MAX_WAKE_FDS at
    // most).
    int wake_fds(pollfd* out, int max) const;
    // "joystick N: NAME" or "no joystick N" and why.
    std::string status() const;

  private:
    void attach();
    void detach(enginehost::HostedEngine* engine, uint64_t now_ns);
    void open_device(const char* path);
    void close_device();
    bool device_says_something();

    int index_;
    bool tried_ = false;
    bool subsystem_ = false;
    // Soon enough to be seen at once, late enough for the program's first wait to be one.
    static constexpr uint64_t open_delay_ns = 2'000'000;
    uint64_t open_due_ns_ = UINT64_MAX;
    std::string reason_;
    DeviceWatch watch_;
    _SDL_Joystick* joystick_ = nullptr;
    int device_fd_ = -1;  // the open joystick's device, read by SDL too
    int32_t instance_ = -1;
    std::string name_;
    bool down_[2] = {false, false};
    uint64_t last_poll_ns_ = 0;
    bool fast_ = false;
};

}  // namespace linuxengine
