/*
 * Turns the first two buttons of one SDL joystick into timed switch changes for the engine. Once
 * the subsystem is up, each due poll drains SDL's joystick events, which open and close the device
 * as it is plugged and unplugged and pass on button edges. The poll interval also sets the
 * deadline reported to the caller, so a sleeping loop wakes in time for the next look.
 */
#include "terminal/game_port.h"

#include <SDL.h>

#include "simengine/sim_engine.h"
#include "simengine/switches.h"
#include "sound/audio_device.h"

namespace terminal {
namespace {

constexpr uint64_t ms_ns = 1'000'000;
constexpr uint16_t switches[2] = {simengine::LEFT_SWITCH, simengine::RIGHT_SWITCH};

}  // namespace

GamePort::~GamePort() {
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool GamePort::open(std::string& reason) {
    sound::prepare_sdl();
    // There is no window to have the focus: buttons count all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        reason_ = reason = SDL_GetError();
        return false;
    }
    subsystem_ = true;
    attach();
    return true;
}

void GamePort::attach() {
    // SDL also announces joysticks present at start, so a repeated call must leave an open one
    // alone.
    if (joystick_ != nullptr || index_ >= SDL_NumJoysticks()) return;
    joystick_ = SDL_JoystickOpen(index_);
    if (joystick_ == nullptr) {
        reason_ = SDL_GetError();
        return;
    }
    instance_ = SDL_JoystickInstanceID(joystick_);
    const char* name = SDL_JoystickName(joystick_);
    name_ = name != nullptr ? name : "joystick";
    // Both switches start open; detach() leaves these flags as they were.
    down_[0] = down_[1] = false;
}

// Needs an open joystick; a null engine only skips the switch changes.
void GamePort::detach(simengine::SimEngine* engine, uint64_t now_ns) {
    // A switch held while its joystick went away opens.
    for (int b = 0; b < 2; ++b) {
        if (down_[b] && engine != nullptr) engine->switch_changed(switches[b], false, now_ns);
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    instance_ = -1;
}

void GamePort::poll(simengine::SimEngine& engine, uint64_t now_ns) {
    if (!subsystem_) return;
    // Buttons are read often only where they key: on GAME.
    fast_ = joystick_ != nullptr && engine.settings().key_interface == simengine::GAME_INTERFACE;
    const uint64_t interval = fast_ ? BUTTON_POLL_NS : PLUG_POLL_NS;
    // Zero means not polled yet, so the first call goes through at once.
    if (last_poll_ns_ != 0 && now_ns - last_poll_ns_ < interval) return;
    last_poll_ns_ = now_ns;
    SDL_PumpEvents();
    const Uint32 ticks = SDL_GetTicks();
    SDL_Event events[32];
    int n = 0;
    // The range takes in axis motion too, which is dropped here rather than left to fill the
    // queue.
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYDEVICEREMOVED)) >
           0) {
        for (int i = 0; i < n; ++i) {
            const SDL_Event& e = events[i];
            if (e.type == SDL_JOYDEVICEADDED) {
                attach();
            } else if (e.type == SDL_JOYDEVICEREMOVED) {
                if (joystick_ != nullptr && e.jdevice.which == instance_) detach(&engine, now_ns);
                // Device indexes shift after a removal, so another joystick may now stand at
                // index_.
                attach();
            } else if ((e.type == SDL_JOYBUTTONDOWN || e.type == SDL_JOYBUTTONUP) &&
                       e.jbutton.which == instance_ && e.jbutton.button < 2) {
                const bool down = e.type == SDL_JOYBUTTONDOWN;
                const int b = e.jbutton.button;
                if (down_[b] == down) continue;
                down_[b] = down;
                // The edge is dated back to when SDL saw it: ticks 5000 and timestamp 4997 give
                // 3,000,000 ns before now_ns, stopping at zero.
                const uint64_t age_ns = uint64_t{ticks - e.jbutton.timestamp} * ms_ns;
                engine.switch_changed(switches[b], down, now_ns - std::min(age_ns, now_ns));
            }
        }
    }
}

uint64_t GamePort::next_deadline_ns() const {
    if (!subsystem_) return UINT64_MAX;
    return last_poll_ns_ + (fast_ ? BUTTON_POLL_NS : PLUG_POLL_NS);
}

std::string GamePort::status() const {
    if (!subsystem_) return "no joystick: " + reason_;
    if (joystick_ != nullptr) return "joystick " + std::to_string(index_) + ": " + name_;
    return "no joystick " + std::to_string(index_) + " (plug one in)";
}

}  // namespace terminal
