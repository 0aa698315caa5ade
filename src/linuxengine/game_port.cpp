#include "linuxengine/game_port.h"

#include <SDL.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "enginehost/hosted_engine.h"
#include "enginehost/switches.h"
#include "sound/audio_device.h"

namespace linuxengine {
namespace {

constexpr uint64_t ms_ns = 1'000'000;
constexpr uint16_t switches[2] = {enginehost::LEFT_SWITCH, enginehost::RIGHT_SWITCH};

// Of an event device, only buttons (and the reports that close them) wake the program: a
// stick that drifts does not.
void buttons_only(int fd) {
    uint8_t types[(EV_MAX + 8) / 8] = {};
    types[EV_SYN / 8] |= 1 << (EV_SYN % 8);
    types[EV_KEY / 8] |= 1 << (EV_KEY % 8);
    input_mask mask{EV_SYN, sizeof types, reinterpret_cast<uint64_t>(types)};
    ioctl(fd, EVIOCSMASK, &mask);  // a hidraw device or an old kernel: everything wakes
}

}  // namespace

GamePort::~GamePort() {
    close_device();
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool GamePort::open(std::string& reason) {
    tried_ = true;
    open_due_ns_ = UINT64_MAX;
    sound::prepare_sdl();
    // There is no window to have the focus: buttons count all the same.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Controllers SDL would read through hidraw (HIDAPI) report all the time, a DualShock 250
    // times a second; the kernel's event device for them reports changes, and can be told to
    // report only buttons. SDL_JOYSTICK_HIDAPI=1 in the environment still has SDL's way.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        reason_ = reason = SDL_GetError();
        return false;
    }
    subsystem_ = true;
    watch_.open();
    attach();
    return true;
}

void GamePort::attach() {
    if (joystick_ != nullptr || index_ >= SDL_NumJoysticks()) return;
    joystick_ = SDL_JoystickOpen(index_);
    if (joystick_ == nullptr) {
        reason_ = SDL_GetError();
        return;
    }
    instance_ = SDL_JoystickInstanceID(joystick_);
    const char* name = SDL_JoystickName(joystick_);
    name_ = name != nullptr ? name : "joystick";
    down_[0] = down_[1] = false;
    open_device(SDL_JoystickPath(joystick_));
}

void GamePort::detach(enginehost::HostedEngine* engine, uint64_t now_ns) {
    // A switch held while its joystick went away opens.
    for (int b = 0; b < 2; ++b) {
        if (down_[b] && engine != nullptr) engine->switch_changed(switches[b], false, now_ns);
    }
    close_device();
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    instance_ = -1;
}

void GamePort::open_device(const char* path) {
    close_device();
    // Only an event device is waited on; any other is read on the clock while it keys.
    if (path == nullptr || std::string_view(path).rfind("/dev/input/event", 0) != 0) return;
    device_fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (device_fd_ >= 0) buttons_only(device_fd_);
}

void GamePort::close_device() {
    if (device_fd_ >= 0) close(device_fd_);
    device_fd_ = -1;
}

// What the device sent is SDL's to read from its own descriptor; this copy only wakes.
bool GamePort::device_says_something() {
    if (device_fd_ < 0) return false;
    pollfd p{device_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[1024];
    ssize_t n = 0;
    while ((n = read(device_fd_, buf, sizeof buf)) > 0) {
    }
    // Unplugged: SDL hears of it from its own look; this descriptor would only wake forever.
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (n < 0 && errno != EAGAIN))
        close_device();
    return true;
}

void GamePort::poll(enginehost::HostedEngine& engine, uint64_t now_ns, bool program_waits) {
    const bool game = engine.settings().key_interface == enginehost::GAME_INTERFACE;
    if (!tried_) {
        if (!game) {
            open_due_ns_ = UINT64_MAX;
            return;
        }
        if (!program_waits) {
            // The program's first wait for a key comes soon; this ends it once for the port.
            open_due_ns_ = now_ns + open_delay_ns;
            return;
        }
        std::string reason;
        if (!open(reason)) return;
    }
    if (!subsystem_) return;
    bool look = watch_.changed();
    look |= device_says_something();
    // A joystick with no device of its own to wait on is read as often as keying needs.
    fast_ = joystick_ != nullptr && device_fd_ < 0 && game;
    if (fast_ && (last_poll_ns_ == 0 || now_ns - last_poll_ns_ >= BUTTON_POLL_NS)) look = true;
    if (look) {
        last_poll_ns_ = now_ns;
        SDL_PumpEvents();
    }
    // Events SDL queued by itself (a virtual joystick attached) count as well.
    const Uint32 ticks = SDL_GetTicks();
    SDL_Event events[32];
    int n = 0;
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYDEVICEREMOVED)) >
           0) {
        for (int i = 0; i < n; ++i) {
            const SDL_Event& e = events[i];
            if (e.type == SDL_JOYDEVICEADDED) {
                attach();
            } else if (e.type == SDL_JOYDEVICEREMOVED) {
                if (joystick_ != nullptr && e.jdevice.which == instance_) detach(&engine, now_ns);
                attach();
            } else if ((e.type == SDL_JOYBUTTONDOWN || e.type == SDL_JOYBUTTONUP) &&
                       e.jbutton.which == instance_ && e.jbutton.button < 2) {
                const bool down = e.type == SDL_JOYBUTTONDOWN;
                const int b = e.jbutton.button;
                if (down_[b] == down) continue;
                down_[b] = down;
                const uint64_t age_ns = uint64_t{ticks - e.jbutton.timestamp} * ms_ns;
                engine.switch_changed(switches[b], down, now_ns - std::min(age_ns, now_ns));
            }
        }
    }
    fast_ = joystick_ != nullptr && device_fd_ < 0 && game;
}

uint64_t GamePort::next_deadline_ns() const {
    if (!tried_) return open_due_ns_;
    if (!subsystem_ || !fast_) return UINT64_MAX;
    return last_poll_ns_ + BUTTON_POLL_NS;
}

int GamePort::wake_fds(pollfd* out, int max) const {
    if (!subsystem_) return 0;
    int n = watch_.fds(out, max);
    if (device_fd_ >= 0 && n < max) out[n++] = {device_fd_, POLLIN, 0};
    return n;
}

std::string GamePort::status() const {
    const std::string number = std::to_string(index_);
    if (!tried_) return "joystick " + number + " taken up once GAME is the interface";
    if (!subsystem_) return "no joystick: " + reason_;
    if (joystick_ != nullptr) return "joystick " + number + ": " + name_;
    return "no joystick " + number + " (plug one in)";
}

}  // namespace linuxengine
