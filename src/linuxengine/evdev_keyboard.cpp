#include "linuxengine/evdev_keyboard.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "enginehost/hosted_engine.h"
#include "keys/key_names.h"
#include "linuxengine/desktop_choice.h"
#include "linuxengine/scan_codes.h"

namespace linuxengine {

// Where cmake --install puts it (src/linuxengine/CMakeLists.txt).
const char* const EVDEV_RULE_PATH = TAPIKEYER_UDEV_RULE;

namespace {

constexpr uint64_t NS_PER_S = 1'000'000'000;

// The lights the desktop sets on the engine's uinput keyboard, which the grab keeps from
// reaching the keyboards themselves: passed on to them.
constexpr std::array<uint16_t, 3> LEDS{LED_NUML, LED_CAPSL, LED_SCROLLL};

// Shift, Ctrl, Alt and the Windows keys, left and right: any of them held changes what a key
// gives, so a letter is never typed under one, and an engine key under one is the user's.
constexpr std::array<uint16_t, 8> MODIFIER_CODES{KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL,
                                                 KEY_RIGHTCTRL, KEY_LEFTALT,    KEY_RIGHTALT,
                                                 KEY_LEFTMETA,  KEY_RIGHTMETA};

// A keyboard has the letters and the space bar; a mouse, a power button or a headset's
// volume keys have not.
constexpr std::array<uint16_t, 27> KEYBOARD_KEYS{KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y,    KEY_U,
                                                 KEY_I, KEY_O, KEY_P, KEY_A, KEY_S, KEY_D,    KEY_F,
                                                 KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z,    KEY_X,
                                                 KEY_C, KEY_V, KEY_B, KEY_N, KEY_M, KEY_SPACE};

// The uinput keyboard's keys: all but the buttons (0x100..0x15F and the "trigger happy"
// ones), which would make it a mouse or a joystick to udev.
bool uinput_key(unsigned code) {
    return (code >= 1 && code < BTN_MISC) || (code >= KEY_OK && code < BTN_TRIGGER_HAPPY);
}

// F11 and F12 came after the BIOS had given their make codes to Shift-F4 and Shift-F5.
constexpr uint8_t F11_WORD_SCAN = 0x85;
constexpr uint8_t F12_WORD_SCAN = 0x86;

constexpr std::string_view SHIFTED_SYMBOLS = "!@#$%^&*()_+{}|:\"~<>?";

int modifier_bit(uint16_t code) {
    for (size_t i = 0; i < MODIFIER_CODES.size(); ++i) {
        if (MODIFIER_CODES[i] == code) return 1 << i;
    }
    return 0;
}

bool test_bit(const uint8_t* bits, unsigned bit) {
    return (bits[bit / 8] >> (bit % 8) & 1) != 0;
}

uint64_t clock_of(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<uint64_t>(t.tv_sec) * NS_PER_S + static_cast<uint64_t>(t.tv_nsec);
}

// The letters, digits and symbols of the main block: what a key word's character says of
// the modifier it was typed with.
bool is_character_key(uint8_t scan) {
    return (scan >= 0x02 && scan <= 0x0D) || (scan >= 0x10 && scan <= 0x1B) ||
           (scan >= 0x1E && scan <= 0x29) || (scan >= 0x2B && scan <= 0x35) || scan == 0x39;
}

std::string key_name(uint16_t keymap) {
    char text[16] = {};
    if (keyboard_key_name(keymap, text, 1) == 0) {
        std::snprintf(text, sizeof text, "0x%04X", keymap);
        return text;
    }
    std::string name(text);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // The form's brackets round a key of one character are not for a line of text.
    if (name.size() == 3 && name.front() == '<' && name.back() == '>') return name.substr(1, 1);
    return name;
}

std::string access_fix() {
    return std::string(
               "install the udev rule that gives the keyboards and uinput to the seat's "
               "user: sudo install -m 644 ") +
           EVDEV_RULE_PATH +
           " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger; then "
           "start the engine again";
}

}  // namespace

EvdevKeyboard::EvdevKeyboard(std::string input_folder, std::string uinput_path, uint64_t epoch_ns)
    : folder_(std::move(input_folder)),
      uinput_path_(std::move(uinput_path)),
      epoch_ns_(epoch_ns),
      watch_(folder_) {}

EvdevKeyboard::~EvdevKeyboard() {
    for (Device& d : devices_) {
        if (d.grabbed) ioctl(d.fd, EVIOCGRAB, 0);
        close(d.fd);
    }
    if (uinput_ >= 0) {
        ioctl(uinput_, UI_DEV_DESTROY);
        close(uinput_);
    }
}

uint64_t EvdevKeyboard::clock_ns() const {
    const uint64_t now = clock_of(CLOCK_MONOTONIC);
    return now > epoch_ns_ ? now - epoch_ns_ : 0;
}

bool EvdevKeyboard::open(std::string& error) {
    uinput_ = ::open(uinput_path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (uinput_ < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) {
            why_not_ = "no access to " + uinput_path_ + ": " + access_fix();
        } else if (e == ENOENT || e == ENODEV) {
            why_not_ = "no " + uinput_path_ + " (the kernel's uinput: sudo modprobe uinput)";
        } else {
            why_not_ = uinput_path_ + ": " + std::strerror(e);
        }
        error = why_not_;
        return false;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "%s", EVDEV_KEYBOARD_NAME);
    bool made =
        ioctl(uinput_, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(uinput_, UI_SET_EVBIT, EV_SYN) == 0;
    for (unsigned code = 1; made && code < KEY_MAX; ++code) {
        if (uinput_key(code)) made = ioctl(uinput_, UI_SET_KEYBIT, code) == 0;
    }
    made = made && ioctl(uinput_, UI_SET_EVBIT, EV_LED) == 0;
    for (const uint16_t led : LEDS) made = made && ioctl(uinput_, UI_SET_LEDBIT, led) == 0;
    made = made && ioctl(uinput_, UI_DEV_SETUP, &setup) == 0 && ioctl(uinput_, UI_DEV_CREATE) == 0;
    if (!made) {
        why_not_ = "a uinput keyboard could not be made: " + std::string(std::strerror(errno));
        close(uinput_);
        uinput_ = -1;
        error = why_not_;
        return false;
    }
    watch_.open();
    scan();
    if (devices_.empty() && !refused_.empty()) {
        why_not_ = "no access to " + refused_.front() +
                   (refused_.size() > 1 ? " and the rest" : "") + ": " + access_fix();
        ioctl(uinput_, UI_DEV_DESTROY);
        close(uinput_);
        uinput_ = -1;
        error = why_not_;
        return false;
    }
    return true;
}

void EvdevKeyboard::scan() {
    refused_.clear();
    DIR* dir = opendir(folder_.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "event", 5) == 0) names.emplace_back(e->d_name);
    }
    closedir(dir);
    // In the kernel's order, so that the status names them the same way each time.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& name : names) {
        const std::string path = folder_ + "/" + name;
        const bool known = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const Device& d) { return d.path == path; });
        if (!known) take(path);
    }
}

void EvdevKeyboard::take(const std::string& path) {
    // Written to for its lights; where only reading is allowed it keys without them.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) refused_.push_back(path);
        return;
    }
    uint8_t types[EV_MAX / 8 + 1] = {};
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    char name[256] = {};
    const bool keyboard = ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 &&
                          test_bit(types, EV_KEY) &&
                          ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) >= 0 &&
                          std::all_of(KEYBOARD_KEYS.begin(), KEYBOARD_KEYS.end(),
                                      [&](uint16_t k) { return test_bit(keys, k); }) &&
                          ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0 &&
                          std::strcmp(name, EVDEV_KEYBOARD_NAME) != 0;
    if (!keyboard) {
        close(fd);
        return;
    }
    Device d;
    d.path = path;
    d.name = name[0] != '\0' ? name : path;
    d.fd = fd;
    int clock = CLOCK_MONOTONIC;
    d.realtime = ioctl(fd, EVIOCSCLOCKID, &clock) != 0;
    devices_.push_back(std::move(d));
    try_grab(devices_.back());
    if (devices_.back().fd < 0) devices_.pop_back();
}

void EvdevKeyboard::try_grab(Device& d) {
    // A key held now went down for the desktop: grabbed, its release would be ours and the
    // desktop would keep it down. The grab waits for the keyboard's keys to be let go.
    uint8_t down[KEY_MAX / 8 + 1] = {};
    if (ioctl(d.fd, EVIOCGKEY(sizeof down), down) >= 0 &&
        std::any_of(std::begin(down), std::end(down), [](uint8_t b) { return b != 0; })) {
        return;
    }
    if (ioctl(d.fd, EVIOCGRAB, 1) != 0) {
        problem(d.name + " (" + d.path + ") is held by another program: not taken");
        close(d.fd);
        d.fd = -1;
        return;
    }
    d.grabbed = true;
    set_leds(d);
}

void EvdevKeyboard::set_leds(const Device& d) {
    input_event out[LEDS.size() + 1]{};
    for (size_t i = 0; i < LEDS.size(); ++i) {
        out[i].type = EV_LED;
        out[i].code = LEDS[i];
        out[i].value = (leds_ >> LEDS[i] & 1) != 0 ? 1 : 0;
    }
    out[LEDS.size()].type = EV_SYN;
    out[LEDS.size()].code = SYN_REPORT;
    const ssize_t n = write(d.fd, out, sizeof out);
    (void)n;  // a keyboard opened only for reading keeps its lights as they were
}

void EvdevKeyboard::read_uinput() {
    input_event events[16];
    bool changed = false;
    ssize_t n = 0;
    while ((n = read(uinput_, events, sizeof events)) > 0) {
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
            const input_event& e = events[i];
            if (e.type != EV_LED || e.code >= 8) continue;
            const auto bit = static_cast<uint8_t>(1 << e.code);
            const auto leds = static_cast<uint8_t>(e.value != 0 ? leds_ | bit : leds_ & ~bit);
            changed |= leds != leds_;
            leds_ = leds;
        }
    }
    if (!changed) return;
    for (const Device& d : devices_) {
        if (d.grabbed) set_leds(d);
    }
}

void EvdevKeyboard::drop(size_t index, enginehost::HostedEngine* engine, uint64_t now_ns) {
    Device d = std::move(devices_[index]);
    devices_.erase(devices_.begin() + static_cast<ptrdiff_t>(index));
    close(d.fd);
    for (const uint16_t code : d.held) {
        if (engine != nullptr) engine->desktop_key(keymap_code(code), false, now_ns);
    }
    if (d.grabbed) release_all_but_held();
}

void EvdevKeyboard::release_all_but_held() {
    // What was passed on from a keyboard gone, and is still down on the uinput keyboard, is
    // let go: the kernel drops the release of a key that is not down, so releasing every key
    // that no keyboard still holds needs no record of the keys passed on.
    uint8_t down[KEY_MAX / 8 + 1] = {};
    for (const Device& d : devices_) {
        uint8_t bits[KEY_MAX / 8 + 1] = {};
        if (d.grabbed && ioctl(d.fd, EVIOCGKEY(sizeof bits), bits) >= 0) {
            for (size_t i = 0; i < sizeof down; ++i) down[i] |= bits[i];
        }
    }
    std::vector<input_event> out;
    for (unsigned code = 1; code < KEY_MAX; ++code) {
        if (!uinput_key(code) || test_bit(down, code)) continue;
        input_event e{};
        e.type = EV_KEY;
        e.code = static_cast<uint16_t>(code);
        out.push_back(e);
    }
    input_event s{};
    s.type = EV_SYN;
    s.code = SYN_REPORT;
    out.push_back(s);
    if (uinput_ >= 0) {
        const ssize_t n = write(uinput_, out.data(), out.size() * sizeof out[0]);
        (void)n;  // a uinput keyboard that fails to take it has nothing down either
    }
}

void EvdevKeyboard::take_keys(const std::vector<uint16_t>& codes) {
    std::vector<uint16_t> keys;
    for (const uint16_t code : codes) {
        const uint16_t event = event_code(code);
        if (event != 0 && std::find(keys.begin(), keys.end(), event) == keys.end()) {
            keys.push_back(event);
        }
    }
    keys_ = std::move(keys);
}

bool EvdevKeyboard::engine_key(uint16_t code) const {
    return std::find(keys_.begin(), keys_.end(), code) != keys_.end();
}

bool EvdevKeyboard::any_held() const {
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const Device& d) { return !d.held.empty(); });
}

bool EvdevKeyboard::any_modifier() const {
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const Device& d) { return d.modifiers != 0; });
}

int EvdevKeyboard::wake_fds(pollfd* out, int max) const {
    int n = watch_.fds(out, max);
    if (uinput_ >= 0 && n < max) out[n++] = {uinput_, POLLIN, 0};
    for (const Device& d : devices_) {
        if (n < max) out[n++] = {d.fd, POLLIN, 0};
    }
    return n;
}

uint64_t EvdevKeyboard::next_deadline_ns() const {
    if (queued_ == 0) return UINT64_MAX;
    if (!any_held() && !any_modifier()) return waiting_since_ns_;
    return waiting_since_ns_ + TYPE_WAIT_NS;
}

void EvdevKeyboard::poll(enginehost::HostedEngine& engine, uint64_t now_ns) {
    if (uinput_ < 0) return;
    read_uinput();
    if (watch_.changed()) scan();
    for (size_t i = devices_.size(); i-- > 0;) read_device(i, engine, now_ns);
    type_waiting(&engine, now_ns);
}

void EvdevKeyboard::read_device(size_t index, enginehost::HostedEngine& engine, uint64_t now_ns) {
    input_event events[64];
    for (;;) {
        const ssize_t n = read(devices_[index].fd, events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            // Unplugged (ENODEV), or gone some other way: its keys are let go.
            drop(index, &engine, now_ns);
            return;
        }
        Device& d = devices_[index];
        const uint64_t realtime_ns =
            d.realtime ? clock_of(CLOCK_REALTIME) - clock_of(CLOCK_MONOTONIC) : 0;
        for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) {
            const input_event& e = events[i];
            if (!d.grabbed || e.type != EV_KEY) continue;
            uint64_t at = static_cast<uint64_t>(e.input_event_sec) * NS_PER_S +
                          static_cast<uint64_t>(e.input_event_usec) * 1000;
            at = at > realtime_ns + epoch_ns_ ? at - realtime_ns - epoch_ns_ : 0;
            key_event(d, e.code, e.value, std::min(at, now_ns), engine);
        }
    }
    Device& d = devices_[index];
    if (!d.grabbed) {
        try_grab(d);
        if (d.fd < 0) devices_.erase(devices_.begin() + static_cast<ptrdiff_t>(index));
    }
}

void EvdevKeyboard::key_event(Device& d, uint16_t code, int value, uint64_t at_ns,
                              enginehost::HostedEngine& engine) {
    const auto held = std::find(d.held.begin(), d.held.end(), code);
    if (held != d.held.end()) {
        // The engine's till its release, whatever its keys are meanwhile; no repeats.
        if (value == 0) {
            d.held.erase(held);
            engine.desktop_key(keymap_code(code), false, at_ns);
        }
        return;
    }
    const int modifier = modifier_bit(code);
    if (value == 1 && engine_key(code) && (modifier != 0 || !any_modifier()) &&
        engine.desktop_key(keymap_code(code), true, at_ns)) {
        d.held.push_back(code);
        return;
    }
    if (value == 1) d.modifiers = static_cast<uint8_t>(d.modifiers | modifier);
    if (value == 0) d.modifiers = static_cast<uint8_t>(d.modifiers & ~modifier);
    emit(EV_KEY, code, value);
    sync();
}

void EvdevKeyboard::emit(uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    for (;;) {
        const ssize_t n = write(uinput_, &e, sizeof e);
        if (n >= 0 || errno != EINTR) {
            if (n < 0)
                problem("the uinput keyboard took no key: " + std::string(std::strerror(errno)));
            return;
        }
    }
}

void EvdevKeyboard::sync() {
    emit(EV_SYN, SYN_REPORT, 0);
}

bool EvdevKeyboard::type(uint16_t key_word) {
    if (queued_ == QUEUE_KEYS) return false;
    if (queued_ == 0) waiting_since_ns_ = clock_ns();
    queue_[queued_++] = key_word;
    // At once where nothing holds it back: the engine types from inside its own calls too.
    if (uinput_ >= 0) type_waiting(nullptr, waiting_since_ns_);
    return true;
}

void EvdevKeyboard::type_waiting(enginehost::HostedEngine* engine, uint64_t now_ns) {
    if (queued_ == 0) return;
    const bool blocked = any_held() || any_modifier();
    if (blocked && now_ns < waiting_since_ns_ + TYPE_WAIT_NS) return;
    if (any_modifier()) {
        // Typed now, a held Ctrl or Alt would make the letters shortcuts of the focused program.
        problem("letters dropped: a modifier was held for 2 s while they waited to be typed");
        if (engine != nullptr) engine->sound_error();
    } else {
        for (int i = 0; i < queued_; ++i) type_word(queue_[i]);
    }
    queued_ = 0;
    waiting_since_ns_ = UINT64_MAX;
}

void EvdevKeyboard::type_word(uint16_t word) {
    const auto scan = static_cast<uint8_t>(word >> 8);
    const auto ch = static_cast<uint8_t>(word);
    uint16_t code = 0;
    uint16_t modifier = 0;
    if (ch == 0xE0 && scan != 0) {
        code = event_code(static_cast<uint16_t>(0xE000 | scan));
    } else if (scan == F11_WORD_SCAN || scan == F12_WORD_SCAN) {
        code = scan == F11_WORD_SCAN ? KEY_F11 : KEY_F12;
    } else if (ch == 0 && scan >= 0x47 && scan <= 0x53 &&
               event_code(static_cast<uint16_t>(0xE000 | scan)) != 0) {
        // Home, the arrows, Ins, Del...: the grey keys, which NumLock leaves alone.
        code = event_code(static_cast<uint16_t>(0xE000 | scan));
    } else if (scan >= 1 && scan <= 0x53) {
        code = scan;  // the make code is the event code on these
        if (is_character_key(scan)) {
            if (ch == 0) {
                modifier = KEY_LEFTALT;
            } else if (ch < 0x20) {
                modifier = KEY_LEFTCTRL;
            } else if (SHIFTED_SYMBOLS.find(static_cast<char>(ch)) != std::string_view::npos) {
                modifier = KEY_LEFTSHIFT;
            } else if ((ch | 0x20) >= 'a' && (ch | 0x20) <= 'z') {
                // Caps Lock, as the desktop set it, turns the letters about.
                const bool caps = (leds_ >> LED_CAPSL & 1) != 0;
                if ((ch <= 'Z') != caps) modifier = KEY_LEFTSHIFT;
            }
        }
    }
    if (code == 0) {
        // A character by Alt and the keypad, or a key word of the BIOS's with a modifier
        // folded into its scan code.
        problem("a key word no key of the US layout types was left out");
        return;
    }
    if (modifier != 0) {
        emit(EV_KEY, modifier, 1);
        sync();
    }
    emit(EV_KEY, code, 1);
    sync();
    emit(EV_KEY, code, 0);
    sync();
    if (modifier != 0) {
        emit(EV_KEY, modifier, 0);
        sync();
    }
}

bool EvdevKeyboard::working() const {
    return why_not_.empty() && uinput_ >= 0 && !devices_.empty();
}

std::vector<std::string> EvdevKeyboard::keyboards() const {
    std::vector<std::string> names;
    for (const Device& d : devices_) names.push_back(d.name);
    return names;
}

std::string EvdevKeyboard::status() const {
    if (!why_not_.empty()) return "evdev: " + why_not_;
    std::string text = "evdev: ";
    if (devices_.empty()) {
        text += "no keyboard";
        if (!refused_.empty())
            text += " (no access to " + refused_.front() + ": " + access_fix() + ")";
        return text;
    }
    text +=
        std::to_string(devices_.size()) + (devices_.size() == 1 ? " keyboard (" : " keyboards (");
    for (size_t i = 0; i < devices_.size(); ++i) text += (i > 0 ? ", " : "") + devices_[i].name;
    text += "), typing through uinput";
    if (!keys_.empty()) {
        text += "; takes ";
        for (size_t i = 0; i < keys_.size(); ++i) {
            text += (i == 0                  ? ""
                     : i + 1 == keys_.size() ? " and "
                                             : ", ") +
                    key_name(keymap_code(keys_[i]));
        }
    }
    return text;
}

const std::vector<std::string>& EvdevKeyboard::problems() const {
    return problems_;
}

void EvdevKeyboard::problem(const std::string& text) {
    if (std::find(problems_.begin(), problems_.end(), text) == problems_.end()) {
        problems_.push_back(text);
    }
}

std::unique_ptr<DesktopKeyboard> open_evdev_keyboard(const std::string& input_folder,
                                                     uint64_t epoch_ns, std::string& error) {
    auto keyboard = std::make_unique<EvdevKeyboard>(input_folder, "/dev/uinput", epoch_ns);
    if (!keyboard->open(error)) return nullptr;
    return keyboard;
}

}  // namespace linuxengine
