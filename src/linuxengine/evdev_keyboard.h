// The desktop's keyboard through the kernel: on the Linux console, in a Wayland session, or
// wherever the X server is not the way. Each keyboard's event device is grabbed, so that its
// keys reach nobody else; a uinput keyboard of the engine's own passes on at once every key
// that is not the engine's and types what the engine decodes. Nothing of the keys passed on
// is kept.
//
// A key belongs, from its press to its release, to whoever had its press: a key held while
// the engine's keys change keeps going where its press went, so neither side is left with a
// key stuck down. An engine key pressed with Shift, Ctrl, Alt or a Windows key held is passed
// on (the key types as usual, as on DOS), unless the engine's key is itself a modifier.
// A keyboard with a key down when it is found is grabbed once its keys are up: grabbed at
// once, the desktop would never see that key's release.
//
// A key word is typed on the US layout's key for it (the BIOS's scan code is the kernel's
// event code there), with Shift, Ctrl or Alt as its character tells, a letter's Shift turned
// about while Caps Lock is on; a layout of the desktop's other than the US one types what that
// layout has on those keys. The lights the desktop sets on the uinput keyboard (Num Lock,
// Caps Lock, Scroll Lock) go on to the keyboards, which the grab keeps them from.
//
// Typing waits until no engine key is down and no modifier is held on the grabbed keyboards,
// so that the user's Shift or Ctrl never changes a letter: for TYPE_WAIT_NS at most. Then,
// with a modifier still held, the letters that waited are dropped with the error tone; with
// only an engine key held they are typed, which is harmless here since that key never
// reaches the focused program.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linuxengine/desktop_keyboard.h"
#include "linuxengine/device_watch.h"

namespace linuxengine {

// The name of the engine's uinput keyboard: never grabbed, this engine's or another's.
inline constexpr const char* EVDEV_KEYBOARD_NAME = "TapiKEYER engine keyboard";
// The udev rule that gives the seat's user the keyboards and uinput, as installed.
extern const char* const EVDEV_RULE_PATH;

class EvdevKeyboard final : public DesktopKeyboard {
  public:
    static constexpr uint64_t TYPE_WAIT_NS = 2'000'000'000;

    // The event devices are the folder's event* entries; stamps are taken on the monotonic
    // clock less `epoch_ns`, the engine's clock.
    EvdevKeyboard(std::string input_folder, std::string uinput_path, uint64_t epoch_ns);
    ~EvdevKeyboard() override;
    EvdevKeyboard(const EvdevKeyboard&) = delete;
    EvdevKeyboard& operator=(const EvdevKeyboard&) = delete;

    // Creates the uinput keyboard and grabs the keyboards there are; false with the reason and
    // its fix when there is no access to uinput, or to any keyboard while none could be taken
    // (status() then says it too).
    bool open(std::string& error);

    void take_keys(const std::vector<uint16_t>& codes) override;
    int wake_fds(pollfd* out, int max) const override;
    uint64_t next_deadline_ns() const override;
    void poll(enginehost::HostedEngine& engine, uint64_t now_ns) override;
    bool type(uint16_t key_word) override;
    bool working() const override;
    std::string status() const override;
    const std::vector<std::string>& problems() const override;

    // The keyboards taken, by name.
    std::vector<std::string> keyboards() const;

  private:
    struct Device {
        std::string path;
        std::string name;
        int fd = -1;
        uint8_t modifiers = 0;       // bits of MODIFIER_CODES held
        std::vector<uint16_t> held;  // event codes whose press went to the engine
        bool realtime = false;       // the kernel kept the real-time clock for its stamps
        bool grabbed = false;        // else it waits for its keys to be let go
    };

    void scan();
    void take(const std::string& path);
    void try_grab(Device& d);
    void set_leds(const Device& d);
    void read_uinput();
    void drop(size_t index, enginehost::HostedEngine* engine, uint64_t now_ns);
    void read_device(size_t index, enginehost::HostedEngine& engine, uint64_t now_ns);
    void key_event(Device& d, uint16_t code, int value, uint64_t at_ns,
                   enginehost::HostedEngine& engine);
    bool engine_key(uint16_t code) const;
    bool any_held() const;
    bool any_modifier() const;
    // `engine` for the error tone; none from inside type().
    void type_waiting(enginehost::HostedEngine* engine, uint64_t now_ns);
    void type_word(uint16_t word);
    void emit(uint16_t type, uint16_t code, int32_t value);
    void sync();
    void release_all_but_held();
    void problem(const std::string& text);
    uint64_t clock_ns() const;

    std::string folder_;
    std::string uinput_path_;
    uint64_t epoch_ns_;
    DeviceWatch watch_;
    int uinput_ = -1;
    std::string why_not_;  // why it does not work; empty while it may
    std::vector<Device> devices_;
    std::vector<std::string> refused_;  // event devices without access, at the last look
    std::vector<uint16_t> keys_;        // the engine's keys as event codes
    uint8_t leds_ = 0;                  // bits by LED_ code, as the desktop last set them
    uint16_t queue_[QUEUE_KEYS] = {};
    int queued_ = 0;
    uint64_t waiting_since_ns_ = UINT64_MAX;  // the first letter that waits for the keys
    std::vector<std::string> problems_;
};

}  // namespace linuxengine
