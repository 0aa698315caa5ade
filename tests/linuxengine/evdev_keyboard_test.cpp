// The desktop's keyboard through the kernel's event devices and uinput, served from files by
// the shim linked into this test (evdev_shim.cpp): the keyboards grabbed, the engine's keys
// keyed on their kernel stamps, every other key passed on unchanged, the letters typed
// through uinput, keyboards plugged in and pulled out while it runs, and a user without
// access told the udev rule. The engine keeps the real monotonic clock; the letters it types
// are those of an engine on a virtual clock given the same stamps.
#include "linuxengine/evdev_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "enginehost/home.h"
#include "enginehost/hosted_engine.h"
#include "enginehost/tone_sink.h"
#include "linuxengine/scan_codes.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MS = 1'000'000;
constexpr uint16_t SEMICOLON = KEY_SEMICOLON;    // the dot paddle, or the one key
constexpr uint16_t APOSTROPHE = KEY_APOSTROPHE;  // the dash paddle

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(t.tv_nsec);
}

// The engine's home: memory, a clock, and the letters it types, handed to a keyboard where
// there is one. The clock is the monotonic one less an epoch, read once a turn of the test's
// loop, so that every stroke stamped up to a turn's time reaches the engine before its tick
// of that turn, however late the turn comes on a loaded machine; or one the test sets.
class TestHome final : public enginehost::Home {
  public:
    explicit TestHome(uint64_t epoch_ns, bool virtual_clock = false)
        : epoch_ns_(epoch_ns), virtual_(virtual_clock), memory_(1 << 20) {}
    uint64_t now_ns() const override { return virtual_ ? virtual_now_ns : turn_ns_; }
    // A turn of the loop begins: the monotonic clock is read.
    uint64_t turn() { return turn_ns_ = monotonic_ns() - epoch_ns_; }
    uint8_t peek(uint16_t segment, uint16_t offset) override {
        return memory_[at(segment, offset)];
    }
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override {
        memory_[at(segment, offset)] = value;
    }
    void type_key(uint16_t key_word) override {
        typed.push_back(static_cast<char>(key_word & 0xFF));
        if (keyboard != nullptr && !keyboard->type(key_word)) ++refused;
    }
    bool wait_for_input(uint64_t) override { return false; }

    uint64_t virtual_now_ns = 0;
    linuxengine::DesktopKeyboard* keyboard = nullptr;
    std::string typed;
    int refused = 0;

  private:
    static size_t at(uint16_t segment, uint16_t offset) {
        return (static_cast<size_t>(segment) * 16 + offset) & 0xFFFFF;
    }
    uint64_t epoch_ns_;
    bool virtual_;
    uint64_t turn_ns_ = 0;
    std::vector<uint8_t> memory_;
};

// A key's press (1), repeat (2) or release (0) on a fake keyboard, `at_ms` after the start.
struct Stroke {
    uint64_t at_ms;
    uint16_t code;
    int value;
    int device = 0;
};

// The US layout as a person reads it off the keys, for what came out of uinput.
const std::map<uint16_t, std::pair<char, char>>& us_layout() {
    static const std::map<uint16_t, std::pair<char, char>> layout = [] {
        std::map<uint16_t, std::pair<char, char>> m;
        const struct {
            uint16_t first;
            const char* plain;
            const char* shifted;
        } rows[] = {{KEY_1, "1234567890-=", "!@#$%^&*()_+"},
                    {KEY_Q, "qwertyuiop[]", "QWERTYUIOP{}"},
                    {KEY_A, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
                    {KEY_BACKSLASH, "\\zxcvbnm,./", "|ZXCVBNM<>?"}};
        for (const auto& r : rows) {
            for (size_t i = 0; r.plain[i] != '\0'; ++i) {
                m[static_cast<uint16_t>(r.first + i)] = {r.plain[i], r.shifted[i]};
            }
        }
        m[KEY_SPACE] = {' ', ' '};
        m[KEY_ENTER] = {'\n', '\n'};
        return m;
    }();
    return layout;
}

// Strokes of one key held for each element: dots a dot long, dashes three, a dot between
// elements and five between letters (the letter timeout is three).
std::vector<Stroke> held(const std::string& morse, uint64_t dot_ms, uint16_t code) {
    std::vector<Stroke> out;
    uint64_t t = 0;
    for (const char c : morse) {
        if (c == ' ') {
            t += 4 * dot_ms;
            continue;
        }
        const uint64_t length = c == '.' ? dot_ms : 3 * dot_ms;
        out.push_back({t, code, 1});
        out.push_back({t + length, code, 0});
        t += length + dot_ms;
    }
    return out;
}

// Taps of the paddles, each let go well before its element ends and pressed in the gap
// after the one before, so Iambic A and B key the same.
std::vector<Stroke> tapped(const std::string& morse, uint64_t dot_ms) {
    std::vector<Stroke> out;
    uint64_t t = 0;
    uint64_t last = 0;  // the element before, in dots
    for (const char c : morse) {
        if (c == ' ') {
            t += (last + 5) * dot_ms - dot_ms / 2;  // five dots after the element's end
            last = 0;
            continue;
        }
        if (last != 0) t += (last + 1) * dot_ms - dot_ms / 2;
        const uint16_t code = c == '.' ? SEMICOLON : APOSTROPHE;
        out.push_back({t, code, 1});
        out.push_back({t + dot_ms / 4, code, 0});
        t += dot_ms / 2;
        last = c == '.' ? 1 : 3;
    }
    return out;
}

const char* const PARIS = ".--. .- .-. .. ...";

class EvdevKeyboardTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tpk-evdev-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "input");
        fs::create_directories(dir_ / "info");
        ASSERT_EQ(mkfifo((dir_ / "uinput").c_str(), 0600), 0);
        desktop_ = writer((dir_ / "uinput").c_str());
        ASSERT_GE(desktop_, 0);
        setenv("TPK_EVDEV_FOLDER", (dir_ / "input").c_str(), 1);
        setenv("TPK_EVDEV_INFO", (dir_ / "info").c_str(), 1);
        setenv("TPK_EVDEV_UINPUT", (dir_ / "uinput").c_str(), 1);
        setenv("TPK_EVDEV_UINPUT_OUT", (dir_ / "uinput.out").c_str(), 1);
        setenv("TPK_EVDEV_LOG", (dir_ / "log").c_str(), 1);
        // Whole microseconds, as the kernel's stamps are.
        epoch_ns_ = (monotonic_ns() - 1000 * MS) / 1000 * 1000;
    }
    void TearDown() override {
        keyboard_.reset();
        for (const int fd : writers_) {
            if (fd >= 0) close(fd);
        }
        writers_.clear();
        if (desktop_ >= 0) close(desktop_);
        desktop_ = -1;
        fs::remove_all(dir_);
    }

    // The test's end of a FIFO the shim serves, opened past the shim (which serves open()
    // alone), so that what the test writes goes in rather than to the shim.
    static int writer(const char* path) {
        return openat(AT_FDCWD, path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    // A fake device: its info, then its FIFO, whose writing end the test keeps.
    int plug(const std::string& file, const std::string& name, const std::string& kind = "keyboard",
             const std::string& extra = "") {
        std::ofstream(dir_ / "info" / file) << "name=" << name << "\nkind=" << kind << "\n"
                                            << extra;
        const fs::path path = dir_ / "input" / file;
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writers_.push_back(writer(path.c_str()));
        EXPECT_GE(writers_.back(), 0);
        return static_cast<int>(writers_.size() - 1);
    }
    void unplug(int device, const std::string& file) {
        fs::remove(dir_ / "input" / file);
        close(writers_[device]);
        writers_[device] = -1;
    }
    // The key event and its report, stamped `at_ns` on the engine's clock.
    void send(int device, uint16_t code, int value, uint64_t at_ns) {
        const uint64_t stamp = at_ns + epoch_ns_;
        input_event e[2]{};
        for (input_event& x : e) {
            x.input_event_sec = static_cast<time_t>(stamp / 1'000'000'000);
            x.input_event_usec = static_cast<suseconds_t>(stamp % 1'000'000'000 / 1000);
        }
        e[0].type = EV_KEY;
        e[0].code = code;
        e[0].value = value;
        e[1].type = EV_SYN;
        e[1].code = SYN_REPORT;
        ASSERT_EQ(write(writers_[device], e, sizeof e), static_cast<ssize_t>(sizeof e));
    }

    void make(const char* wpm, const char* keys, const char* iambic = "A") {
        home_ = std::make_unique<TestHome>(epoch_ns_);
        home_->turn();
        engine_ = std::make_unique<enginehost::HostedEngine>(*home_);
        preset_all(*engine_, wpm, keys, iambic);
        keyboard_ = std::make_unique<linuxengine::EvdevKeyboard>(
            (dir_ / "input").string(), (dir_ / "uinput").string(), epoch_ns_);
        home_->keyboard = keyboard_.get();
    }
    static void preset_all(enginehost::HostedEngine& engine, const char* wpm, const char* keys,
                           const char* iambic) {
        std::string error;
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"interface", "0"},
                 {"keys", keys},
                 {"pacing", "1"},
                 {"iambic", iambic},
                 {"keymap", "0x0027,0x0027,0x0028,0x0030,0x0020,0x0010"},
                 {"wpm", wpm},
                 {"letter", "6"},
                 {"space", "20"}}) {
            ASSERT_TRUE(engine.preset(name, value, error)) << name << ": " << error;
        }
    }
    void open() {
        std::string error;
        ASSERT_TRUE(keyboard_->open(error)) << error;
    }

    // Turns the loop as the engine's program does until `end_ms` after the start, writing
    // each stroke once its time has come; `at` runs at a moment, once.
    void run(const std::vector<Stroke>& strokes, uint64_t end_ms,
             const std::map<uint64_t, std::function<void()>>& at = {}) {
        start_ns_ = (home_->turn() + 50 * MS) / 1000 * 1000;
        size_t next = 0;
        auto action = at.begin();
        for (;;) {
            const uint64_t now = home_->turn();
            while (next < strokes.size() && start_ns_ + strokes[next].at_ms * MS <= now) {
                const Stroke& s = strokes[next++];
                send(s.device, s.code, s.value, start_ns_ + s.at_ms * MS);
            }
            while (action != at.end() && start_ns_ + action->first * MS <= now) {
                action->second();
                ++action;
            }
            keyboard_->take_keys(engine_->keying_keys());
            keyboard_->poll(*engine_, now);
            engine_->tick();
            if (now >= start_ns_ + end_ms * MS) break;
            uint64_t until = std::min(engine_->next_deadline_ns(), keyboard_->next_deadline_ns());
            if (next < strokes.size())
                until = std::min(until, start_ns_ + strokes[next].at_ms * MS);
            if (action != at.end()) until = std::min(until, start_ns_ + action->first * MS);
            until = std::min(until, start_ns_ + end_ms * MS);
            const uint64_t wait_ms = until > now ? (until - now + MS - 1) / MS : 0;
            pollfd fds[32];
            const int n = keyboard_->wake_fds(fds, 32);
            ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<uint64_t>(wait_ms, 50)));
        }
    }

    // The key events uinput received, as the kernel's input core passes them on: a press of a
    // key already down and a release of one that is up are dropped.
    std::vector<std::pair<uint16_t, int>> out_keys() const {
        std::ifstream in(dir_ / "uinput.out", std::ios::binary);
        std::vector<std::pair<uint16_t, int>> keys;
        std::vector<bool> down(KEY_MAX);
        input_event e{};
        while (in.read(reinterpret_cast<char*>(&e), sizeof e)) {
            if (e.type != EV_KEY || e.code >= KEY_MAX) continue;
            if ((e.value == 0 && !down[e.code]) || (e.value == 1 && down[e.code])) continue;
            if (e.value != 2) down[e.code] = e.value == 1;
            keys.emplace_back(e.code, e.value);
        }
        return keys;
    }
    // What a focused program reads from them.
    std::string out_text() const {
        std::string text;
        bool shift = false;
        for (const auto& [code, value] : out_keys()) {
            if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT) {
                shift = value != 0;
            } else if (value != 0 && (code == KEY_LEFTCTRL || code == KEY_LEFTALT ||
                                      code == KEY_RIGHTCTRL || code == KEY_RIGHTALT)) {
                text += '^';
            } else if (value != 0) {
                const auto k = us_layout().find(code);
                text += k == us_layout().end() ? '?' : shift ? k->second.second : k->second.first;
            }
        }
        return text;
    }
    std::string log() const {
        std::ifstream in(dir_ / "log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The letters an engine on a virtual clock types for the same strokes.
    std::string virtual_letters(const std::vector<Stroke>& strokes, uint64_t end_ms,
                                const char* wpm, const char* keys, const char* iambic) {
        TestHome home(0, true);
        enginehost::HostedEngine engine(home);
        preset_all(engine, wpm, keys, iambic);
        size_t next = 0;
        for (uint64_t t = 0; t <= end_ms * MS; t += MS / 4) {
            home.virtual_now_ns = start_ns_ + t;
            while (next < strokes.size() && strokes[next].at_ms * MS <= t) {
                const Stroke& s = strokes[next++];
                if (s.value != 2) {
                    engine.desktop_key(linuxengine::keymap_code(s.code), s.value == 1,
                                       start_ns_ + s.at_ms * MS);
                }
            }
            engine.tick();
        }
        return home.typed;
    }

    fs::path dir_;
    int desktop_ = -1;  // what the desktop sends the uinput keyboard
    uint64_t epoch_ns_ = 0;
    uint64_t start_ns_ = 0;
    std::vector<int> writers_;
    std::unique_ptr<TestHome> home_;
    std::unique_ptr<enginehost::HostedEngine> engine_;
    std::unique_ptr<linuxengine::EvdevKeyboard> keyboard_;
};

// PARIS keyed on ';' (held, one key) and on ';' and ''' (tapped, Iambic A and B) at two
// speeds: typed through uinput, ';' and ''' never passed on, the same letters as an engine
// given the same stamps on a virtual clock.
TEST_F(EvdevKeyboardTest, ParisKeyedIsTypedThroughUinput) {
    struct Case {
        const char* name;
        const char* keys;
        const char* iambic;
        const char* wpm;
        uint64_t dot_ms;
    };
    const Case cases[] = {
        {"one key, 15 wpm", "1", "A", "15", 80},  {"one key, 25 wpm", "1", "A", "25", 48},
        {"Iambic A, 15 wpm", "2", "A", "15", 80}, {"Iambic A, 25 wpm", "2", "A", "25", 48},
        {"Iambic B, 15 wpm", "2", "B", "15", 80}, {"Iambic B, 25 wpm", "2", "B", "25", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make(c.wpm, c.keys, c.iambic);
        plug("event3", "AT Translated Set 2 keyboard");
        open();
        const std::vector<Stroke> strokes =
            c.keys[0] == '1' ? held(PARIS, c.dot_ms, SEMICOLON) : tapped(PARIS, c.dot_ms);
        const uint64_t end_ms = strokes.back().at_ms + 30 * c.dot_ms;
        run(strokes, end_ms);
        EXPECT_EQ(out_text(), "PARIS ");
        EXPECT_EQ(home_->typed, virtual_letters(strokes, end_ms, c.wpm, c.keys, c.iambic));
        for (const auto& [code, value] : out_keys()) {
            EXPECT_TRUE(code != SEMICOLON && code != APOSTROPHE) << code << " " << value;
        }
        EXPECT_EQ(home_->refused, 0);
    }
}

// Every key that is not the engine's comes out at once and unchanged, repeats included; the
// engine's own keys, and their repeats, never do.
TEST_F(EvdevKeyboardTest, OtherKeysArePassedOnUnchangedInOrder) {
    make("20", "2");
    plug("event3", "AT Translated Set 2 keyboard");
    open();
    const std::vector<Stroke> strokes = {
        {0, KEY_H, 1},          {30, KEY_H, 0},         {40, KEY_LEFTSHIFT, 1},
        {50, KEY_I, 1},         {60, KEY_I, 0},         {70, KEY_LEFTSHIFT, 0},
        {80, KEY_F5, 1},        {90, KEY_F5, 2},        {100, KEY_F5, 2},
        {110, KEY_F5, 0},       {120, KEY_LEFTCTRL, 1}, {130, KEY_C, 1},
        {140, KEY_C, 0},        {150, KEY_LEFTCTRL, 0}, {160, KEY_VOLUMEUP, 1},
        {170, KEY_VOLUMEUP, 0}, {180, KEY_RIGHTALT, 1}, {190, KEY_RIGHTALT, 0},
    };
    // Shift held: ';' is the user's, as on DOS, and types ':'.
    const std::vector<Stroke> shifted = {
        {300, KEY_LEFTSHIFT, 1}, {310, SEMICOLON, 1}, {320, SEMICOLON, 0}, {330, KEY_LEFTSHIFT, 0}};
    std::vector<std::pair<uint16_t, int>> expected;
    for (const auto* list : {&strokes, &shifted}) {
        for (const Stroke& s : *list) expected.emplace_back(s.code, s.value);
    }
    // The dot paddle pressed, repeated by the keyboard and let go among them: the engine's.
    std::vector<Stroke> with_paddle = strokes;
    with_paddle.insert(with_paddle.begin() + 2,
                       {{32, SEMICOLON, 1}, {35, SEMICOLON, 2}, {38, SEMICOLON, 0}});
    with_paddle.insert(with_paddle.end(), shifted.begin(), shifted.end());
    run(with_paddle, 400);
    // The dot it keyed is an E, typed once every key is up.
    auto keys = out_keys();
    const std::vector<std::pair<uint16_t, int>> e_typed = {
        {KEY_LEFTSHIFT, 1}, {KEY_E, 1}, {KEY_E, 0}, {KEY_LEFTSHIFT, 0}};
    const auto e_at = std::search(keys.begin(), keys.end(), e_typed.begin(), e_typed.end());
    ASSERT_NE(e_at, keys.end()) << out_text();
    keys.erase(e_at, e_at + 4);
    EXPECT_EQ(keys, expected) << out_text();
    EXPECT_NE(out_text().find(':'), std::string::npos) << out_text();
}

// The engine gets the kernel's stamps exactly: each held element starts at its press.
TEST_F(EvdevKeyboardTest, StampsAreTheKernelsOnTheEnginesClock) {
    make("15", "1");
    engine_->record_sounds(true);
    plug("event3", "AT Translated Set 2 keyboard");
    open();
    const std::vector<Stroke> strokes = held(PARIS, 80, SEMICOLON);
    run(strokes, strokes.back().at_ms + 1000);
    std::vector<uint64_t> keyed;
    for (const enginehost::SoundRecord& r : engine_->sounds()) {
        if (r.kind == enginehost::SoundRecord::Kind::keyed) keyed.push_back(r.at_ns);
    }
    std::vector<uint64_t> pressed;
    for (const Stroke& s : strokes) {
        if (s.value == 1) pressed.push_back(start_ns_ + s.at_ms * MS);
    }
    ASSERT_EQ(keyed.size(), pressed.size());
    int64_t worst_ns = 0;
    for (size_t i = 0; i < keyed.size(); ++i) {
        worst_ns = std::max<int64_t>(
            worst_ns, std::abs(static_cast<int64_t>(keyed[i]) - static_cast<int64_t>(pressed[i])));
    }
    RecordProperty("stamp_error_ns", std::to_string(worst_ns));
    EXPECT_EQ(worst_ns, 0);
    // The monotonic clock was asked of every keyboard taken.
    EXPECT_NE(log().find("clock event3 1"), std::string::npos) << log();
}

// Only keyboards are taken, never the engine's own uinput keyboard; one plugged in while
// it runs is taken and keys; one pulled out while a key of it is held lets that key go.
TEST_F(EvdevKeyboardTest, KeyboardsComeAndGoWhileItRuns) {
    make("15", "1");
    plug("event0", "Power Button", "power");
    plug("event1", "Logitech USB Receiver Mouse", "mouse");
    plug("event3", "AT Translated Set 2 keyboard");
    plug("event5", "Another program's keyboard", "keyboard", "grab=busy\n");
    open();
    EXPECT_EQ(keyboard_->keyboards(), std::vector<std::string>{"AT Translated Set 2 keyboard"});
    EXPECT_TRUE(keyboard_->working());
    ASSERT_EQ(keyboard_->problems().size(), 1u);
    EXPECT_EQ(keyboard_->problems()[0], "Another program's keyboard (" +
                                            (dir_ / "input" / "event5").string() +
                                            ") is held by another program: not taken");
    int usb = -1;
    std::vector<Stroke> strokes = held(".-", 80, SEMICOLON);  // A, on the keyboard plugged in
    for (Stroke& s : strokes) {
        s.at_ms += 300;
        s.device = 4;
    }
    strokes.push_back({1200, KEY_B, 1, 4});  // held as it is pulled out at 1300
    run(strokes, 1600,
        {{100, [&] { usb = plug("event7", "USB Keyboard"); }},
         {1300, [&] { unplug(usb, "event7"); }}});
    EXPECT_EQ(usb, 4);
    EXPECT_EQ(out_text(), "Ab ");
    const auto keys = out_keys();
    const auto b_down = std::find(keys.begin(), keys.end(), std::pair<uint16_t, int>{KEY_B, 1});
    EXPECT_NE(std::find(b_down, keys.end(), std::pair<uint16_t, int>{KEY_B, 0}), keys.end())
        << "pulled out, B is let go";
    EXPECT_EQ(keyboard_->keyboards(), std::vector<std::string>{"AT Translated Set 2 keyboard"});
    const std::string grabs = log();
    EXPECT_NE(grabs.find("grab event3 1"), std::string::npos) << grabs;
    EXPECT_NE(grabs.find("grab event7 1"), std::string::npos) << grabs;
    EXPECT_EQ(grabs.find("grab event0"), std::string::npos) << grabs;
    EXPECT_EQ(grabs.find("grab event1"), std::string::npos) << grabs;
    EXPECT_NE(grabs.find("create TapiKEYER engine keyboard"), std::string::npos) << grabs;
    // The engine's own device, event9NN in the shim, is passed over before anything is set.
    EXPECT_EQ(grabs.find("event9"), std::string::npos) << grabs;
}

// Without access to uinput or to the keyboards: it does not work, and says why and what to
// install.
TEST_F(EvdevKeyboardTest, WithoutAccessTheReasonAndTheRule) {
    struct Case {
        const char* name;
        const char* denied;  // made unreadable
        const char* says;
    };
    const Case cases[] = {{"uinput", "uinput", "no access to "},
                          {"the keyboard", "input/event3", "no access to "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make("15", "1");
        plug("event3", "AT Translated Set 2 keyboard");
        fs::permissions(dir_ / c.denied, fs::perms::none);
        std::string error;
        EXPECT_FALSE(keyboard_->open(error));
        EXPECT_FALSE(keyboard_->working());
        const std::string status = keyboard_->status();
        EXPECT_EQ(status, "evdev: " + error);
        EXPECT_NE(status.find(c.says + (dir_ / c.denied).string()), std::string::npos) << status;
        EXPECT_NE(status.find(linuxengine::EVDEV_RULE_PATH), std::string::npos) << status;
        EXPECT_NE(status.find("/etc/udev/rules.d/"), std::string::npos) << status;
        EXPECT_NE(status.find("udevadm control --reload"), std::string::npos) << status;
        EXPECT_EQ(log().find("grab"), std::string::npos) << log();
    }
}

// The status names the keyboards and the keys; idle, nothing wakes it.
TEST_F(EvdevKeyboardTest, TheStatusAndAnIdleWait) {
    make("15", "2");
    plug("event3", "AT Translated Set 2 keyboard");
    plug("event4", "USB Keyboard");
    open();
    keyboard_->take_keys(engine_->keying_keys());
    EXPECT_EQ(keyboard_->status(),
              "evdev: 2 keyboards (AT Translated Set 2 keyboard, USB Keyboard), typing through "
              "uinput; takes ; and '");
    EXPECT_EQ(keyboard_->next_deadline_ns(), UINT64_MAX);
    pollfd fds[32];
    const int n = keyboard_->wake_fds(fds, 32);
    EXPECT_EQ(::poll(fds, static_cast<nfds_t>(n), 1000), 0) << "an idle keyboard wakes nobody";
}

// A key held when the engine's keys change belongs where its press went till its release.
TEST_F(EvdevKeyboardTest, AKeyHeldAcrossAChangeOfKeysIsNotLeftStuck) {
    make("15", "2");
    plug("event3", "AT Translated Set 2 keyboard");
    open();
    keyboard_->take_keys(engine_->keying_keys());
    // ';' the engine's when pressed, then no longer an engine key: its release is the
    // engine's, and nothing of it comes out.
    send(0, SEMICOLON, 1, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_TRUE(engine_->keying());
    keyboard_->take_keys({});
    send(0, SEMICOLON, 2, home_->turn());
    send(0, SEMICOLON, 0, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    run({}, 1000);
    EXPECT_FALSE(engine_->keying()) << "the dot paddle was let go: its letter is done";
    // 'a' passed on, then made an engine key: its repeat and release still come out.
    send(0, KEY_A, 1, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    keyboard_->take_keys({0x1E});
    send(0, KEY_A, 2, home_->turn());
    send(0, KEY_A, 0, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    // Out came the E keyed and its Auto-SPACE, then 'a' and its repeat.
    EXPECT_EQ(out_text(), "E aa");
    auto keys = out_keys();
    const std::vector<std::pair<uint16_t, int>> expected = {{KEY_A, 1}, {KEY_A, 2}, {KEY_A, 0}};
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(std::vector(keys.end() - 3, keys.end()), expected);
    for (const auto& [code, value] : keys) EXPECT_NE(code, SEMICOLON) << value;
}

// Letters wait while a modifier is held, then come out; held past the wait they are
// dropped with the error tone rather than typed as shortcuts.
TEST_F(EvdevKeyboardTest, LettersWaitForTheUsersModifiers) {
    make("15", "2");
    plug("event3", "AT Translated Set 2 keyboard");
    open();
    send(0, KEY_LEFTCTRL, 1, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_TRUE(keyboard_->type(0x1E61));  // a
    for (int i = 1; i < linuxengine::DesktopKeyboard::QUEUE_KEYS; ++i) {
        EXPECT_TRUE(keyboard_->type(0x3062));  // b
    }
    EXPECT_FALSE(keyboard_->type(0x3062)) << "the queue holds 16";
    const std::vector<std::pair<uint16_t, int>> ctrl = {{KEY_LEFTCTRL, 1}};
    EXPECT_EQ(out_keys(), ctrl);
    EXPECT_LE(keyboard_->next_deadline_ns(),
              home_->turn() + linuxengine::EvdevKeyboard::TYPE_WAIT_NS);
    send(0, KEY_LEFTCTRL, 0, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_EQ(out_text(), "^abbbbbbbbbbbbbbb");
    EXPECT_EQ(keyboard_->next_deadline_ns(), UINT64_MAX);

    send(0, KEY_LEFTALT, 1, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_TRUE(keyboard_->type(0x2E63));  // c
    struct Tones final : enginehost::ToneSink {
        void tone(uint64_t, uint64_t, uint64_t, uint16_t) override { ++count; }
        void cut(uint64_t, uint64_t) override {}
        int count = 0;
    } tones;
    engine_->add_tone_sink(&tones);
    keyboard_->poll(*engine_, home_->turn() + linuxengine::EvdevKeyboard::TYPE_WAIT_NS);
    EXPECT_EQ(out_text(), "^abbbbbbbbbbbbbbb^") << "no Alt-c";
    EXPECT_EQ(keyboard_->next_deadline_ns(), UINT64_MAX);
    EXPECT_GT(tones.count, 0) << "the error tone";

    // An engine key held as long: the letter is typed, since that key reaches nobody else.
    send(0, KEY_LEFTALT, 0, home_->turn());
    keyboard_->take_keys(engine_->keying_keys());
    send(0, SEMICOLON, 1, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_TRUE(keyboard_->type(0x1265));  // e
    EXPECT_EQ(out_text(), "^abbbbbbbbbbbbbbb^");
    keyboard_->poll(*engine_, home_->turn() + linuxengine::EvdevKeyboard::TYPE_WAIT_NS);
    EXPECT_EQ(out_text(), "^abbbbbbbbbbbbbbb^e");
    ASSERT_FALSE(keyboard_->problems().empty());
    EXPECT_NE(keyboard_->problems().back().find("dropped"), std::string::npos);
}

// A keyboard with a key down when it is found is grabbed only once its keys are up: grabbed
// at once, the desktop would never see that key's release.
TEST_F(EvdevKeyboardTest, AKeyboardWithAKeyHeldIsTakenOnceItIsLetGo) {
    make("15", "1");
    plug("event3", "AT Translated Set 2 keyboard", "keyboard", "down=28\n");
    open();
    EXPECT_EQ(log().find("grab event3"), std::string::npos) << log();
    std::ofstream(dir_ / "info" / "event3") << "name=AT Translated Set 2 keyboard\nkind=keyboard\n";
    send(0, KEY_ENTER, 0, home_->turn());
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_NE(log().find("grab event3 1"), std::string::npos) << log();
    EXPECT_TRUE(out_keys().empty()) << "the release was the desktop's";
}

}  // namespace

// tapikeyer-engine itself with keyboard = evdev and the shim preloaded, standing in for
// /dev/input and /dev/uinput: PARIS held on ';' comes out of its uinput keyboard, a key of
// the user's is passed on, ';' never comes out, --status names the keyboard, and idle it does
// not wake.
class EvdevEngineTest : public EvdevKeyboardTest {
  protected:
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        EvdevKeyboardTest::TearDown();
    }
    std::string state() const { return (dir_ / "engine.cfg").string(); }
    std::string shell_env() const {
        return "XDG_RUNTIME_DIR='" + (dir_ / "runtime").string() + "' ";
    }
    void start() {
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
        std::ofstream(state()) << "keyboard = evdev\ninterface = 0\nkeys = 1\nwpm = 10\n"
                                  "keymap = 0x0027,0x0027,0x0028,0x0030,0x0020,0x0010\n"
                                  "letter = 6\nspace = 20\n";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
            setenv("SDL_AUDIODRIVER", "none", 1);
            setenv("TPK_EVDEV_AS", "/dev/input", 1);
            setenv("TPK_EVDEV_UINPUT_AS", "/dev/uinput", 1);
            // The shim comes before a sanitizer's runtime: that is meant.
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            setenv("LD_PRELOAD", EVDEV_SHIM, 1);
            if (std::freopen((dir_ / "engine.log").c_str(), "w", stderr) == nullptr) _exit(126);
            execl(TAPIKEYER_ENGINE, TAPIKEYER_ENGINE, "--foreground", "--no-sound", "--state",
                  state().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Up to 10 s.
    bool wait_for(const std::function<bool()>& done) const {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            usleep(10'000);
        }
        return false;
    }
    std::string ask_status() const {
        const std::string command =
            shell_env() + TAPIKEYER_ENGINE + " --state '" + state() + "' --status 2>&1";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
        return out;
    }
    long wakes() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        long total = 0;
        while (std::getline(in, line)) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                total += std::stol(line.substr(line.find(':') + 1));
            }
        }
        return total;
    }
    // Writes each stroke at its time, stamped with it (the engine's stamps are the monotonic
    // clock's, as this test's).
    void key(const std::vector<Stroke>& strokes) {
        start_ns_ = (monotonic_ns() + 50 * MS) / 1000 * 1000;
        for (const Stroke& s : strokes) {
            const uint64_t at = start_ns_ + s.at_ms * MS;
            const uint64_t now = monotonic_ns();
            if (at > now) usleep(static_cast<useconds_t>((at - now) / 1000));
            send(s.device, s.code, s.value, at);
        }
    }

    pid_t pid_ = -1;
};

TEST_F(EvdevEngineTest, TheEngineKeysAndTypesThroughTheShim) {
    epoch_ns_ = 0;  // stamps on the monotonic clock itself
    plug("event0", "Power Button", "power");
    plug("event3", "AT Translated Set 2 keyboard");
    start();
    ASSERT_TRUE(wait_for([&] { return log().find("grab event3 1") != std::string::npos; }))
        << log();
    std::vector<Stroke> strokes = {
        {0, KEY_O, 1, 1}, {40, KEY_O, 0, 1}, {60, KEY_K, 1, 1}, {100, KEY_K, 0, 1}};
    // Slow, so that a late turn of this writer on a loaded machine, which the engine cannot
    // tell from a pause, stays well inside the letter timeout.
    for (Stroke s : held(PARIS, 120, SEMICOLON)) {
        s.at_ms += 300;
        s.device = 1;
        strokes.push_back(s);
    }
    key(strokes);
    EXPECT_TRUE(wait_for([&] { return out_text() == "okPARIS "; })) << out_text();
    for (const auto& [code, value] : out_keys()) EXPECT_NE(code, SEMICOLON) << value;
    const std::string status = ask_status();
    EXPECT_NE(status.find("keyboard: evdev: 1 keyboard (AT Translated Set 2 keyboard), typing "
                          "through uinput; takes ;"),
              std::string::npos)
        << status;

    // Idle: what wakes it in two seconds, with nothing to do.
    usleep(200'000);
    const long before = wakes();
    usleep(2'000'000);
    const long woke = wakes() - before;
    RecordProperty("idle_wakes_in_2s", std::to_string(woke));
    EXPECT_EQ(woke, 0);

    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    EXPECT_NE(log().find("destroy"), std::string::npos) << "its uinput keyboard goes with it";
}

// Key words typed on the US layout's keys, with the modifier their character tells.
TEST_F(EvdevKeyboardTest, KeyWordsAreTypedOnTheirKeys) {
    using Keys = std::vector<std::pair<uint16_t, int>>;
    const auto tap = [](uint16_t code) { return Keys{{code, 1}, {code, 0}}; };
    const auto with = [](uint16_t modifier, uint16_t code) {
        return Keys{{modifier, 1}, {code, 1}, {code, 0}, {modifier, 0}};
    };
    const struct {
        uint16_t word;
        Keys keys;
    } cases[] = {
        {0x1E61, tap(KEY_A)},                          // a
        {0x1E41, with(KEY_LEFTSHIFT, KEY_A)},          // A
        {0x273A, with(KEY_LEFTSHIFT, KEY_SEMICOLON)},  // :
        {0x0D3D, tap(KEY_EQUAL)},                      // =
        {0x0D2B, with(KEY_LEFTSHIFT, KEY_EQUAL)},      // +
        {0x0340, with(KEY_LEFTSHIFT, KEY_2)},          // @
        {0x3920, tap(KEY_SPACE)},
        {0x1C0D, tap(KEY_ENTER)},
        {0x2E03, with(KEY_LEFTCTRL, KEY_C)},  // Ctrl-C
        {0x2D00, with(KEY_LEFTALT, KEY_X)},   // Alt-X
        {0x4800, tap(KEY_UP)},                // the keypad's Up, as the grey one
        {0x48E0, tap(KEY_UP)},
        {0x3B00, tap(KEY_F1)},
        {0x8600, tap(KEY_F12)},
        {0x00E9, {}},  // by Alt and the keypad: left out
    };
    make("15", "2");
    plug("event3", "AT Translated Set 2 keyboard");
    open();
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_TRUE(keyboard_->type(c.word));
        const auto keys = out_keys();
        EXPECT_EQ(Keys(keys.begin() + static_cast<ptrdiff_t>(seen), keys.end()), c.keys);
        seen = keys.size();
    }
    EXPECT_EQ(keyboard_->problems(),
              std::vector<std::string>{"a key word no key of the US layout types was left out"});
}

// Without access to uinput the engine keys from setup's terminal and --status says why, with
// the rule to install.
TEST_F(EvdevEngineTest, WithoutAccessStatusNamesTheRule) {
    plug("event3", "AT Translated Set 2 keyboard");
    fs::permissions(dir_ / "uinput", fs::perms::none);
    start();
    std::string status;
    ASSERT_TRUE(wait_for([&] {
        status = ask_status();
        return status.find("keyboard: ") != std::string::npos;
    })) << status;
    EXPECT_NE(
        status.find("no access to /dev/uinput: install the udev rule that gives the keyboards "
                    "and uinput to the seat's user: sudo install -m 644 " +
                    std::string(linuxengine::EVDEV_RULE_PATH) +
                    " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm "
                    "trigger"),
        std::string::npos)
        << status;
    EXPECT_EQ(log().find("grab"), std::string::npos) << log();
}

// The lights the desktop sets on the uinput keyboard reach the keyboards, one plugged in later
// too, and Caps Lock turns the letters typed about.
TEST_F(EvdevKeyboardTest, TheDesktopsLightsReachTheKeyboards) {
    make("15", "2");
    plug("event3", "AT Translated Set 2 keyboard");
    open();
    input_event caps[2]{};
    caps[0].type = EV_LED;
    caps[0].code = LED_CAPSL;
    caps[0].value = 1;
    caps[1].type = EV_SYN;
    ASSERT_EQ(write(desktop_, caps, sizeof caps), static_cast<ssize_t>(sizeof caps));
    pollfd fds[32];
    const int n = keyboard_->wake_fds(fds, 32);
    EXPECT_EQ(::poll(fds, static_cast<nfds_t>(n), 5000), 1) << "the light wakes it";
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_NE(log().find("led event3 1 1"), std::string::npos) << log();
    plug("event7", "USB Keyboard");
    keyboard_->poll(*engine_, home_->turn());
    EXPECT_NE(log().find("led event7 1 1"), std::string::npos) << log();
    EXPECT_TRUE(keyboard_->type(0x1950));  // P
    EXPECT_TRUE(keyboard_->type(0x1970));  // p
    EXPECT_TRUE(keyboard_->type(0x273A));  // :
    const std::vector<std::pair<uint16_t, int>> expected = {
        {KEY_P, 1},         {KEY_P, 0},         {KEY_LEFTSHIFT, 1}, {KEY_P, 1},
        {KEY_P, 0},         {KEY_LEFTSHIFT, 0}, {KEY_LEFTSHIFT, 1}, {KEY_SEMICOLON, 1},
        {KEY_SEMICOLON, 0}, {KEY_LEFTSHIFT, 0}};
    EXPECT_EQ(out_keys(), expected);
}
