// The game port (interface GAME): a joystick or game controller through SDL, whose first two
// buttons are the engine's left and right switches. Presses and releases go to the engine
// with the time SDL took them, so one-key mode can tell a dot from a dash by how long a
// button was held. A joystick plugged in while the program runs is taken up at once.
#pragma once

#include <cstdint>
#include <string>

namespace simengine {
class SimEngine;
}

struct _SDL_Joystick;

namespace terminal {

class GamePort {
  public:
    // How often the buttons are read while a joystick is open on GAME, and how often SDL is
    // looked at otherwise (a joystick plugged in, the interface changed).
    static constexpr uint64_t BUTTON_POLL_NS = 2'000'000;
    // Once a second: a program that waits for a key wakes for nothing else.
    static constexpr uint64_t PLUG_POLL_NS = 1'000'000'000;

    explicit GamePort(int device_index) : index_(device_index) {}
    ~GamePort();
    GamePort(const GamePort&) = delete;
    GamePort& operator=(const GamePort&) = delete;

    // Brings up SDL's joystick support; false with the reason when it cannot.
    bool open(std::string& reason);
    // Reads SDL's events: plugged and unplugged devices, and the two buttons, which go to the
    // engine as switches at the model time they happened (now_ns less their age).
    void poll(simengine::SimEngine& engine, uint64_t now_ns);
    uint64_t next_deadline_ns() const;
    // "joystick: NAME" or "no joystick N" and why.
    std::string status() const;

  private:
    void attach();
    void detach(simengine::SimEngine* engine, uint64_t now_ns);

    int index_;
    bool subsystem_ = false;
    std::string reason_;
    _SDL_Joystick* joystick_ = nullptr;
    int32_t instance_ = -1;
    std::string name_;
    bool down_[2] = {false, false};
    uint64_t last_poll_ns_ = 0;
    bool fast_ = false;
};

}  // namespace terminal
