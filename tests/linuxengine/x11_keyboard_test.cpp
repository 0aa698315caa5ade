// The desktop's keyboard on an X server, on a display of its own (Xvfb) with an xterm that
// writes what it receives to a file: the user's keys are sent by keycode through XTEST at
// chosen times; the engine keys on the real clock and types into the xterm.
#include "linuxengine/x11_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enginehost/hosted_engine.h"
#include "enginehost/tone_sink.h"
#include "enginelink/protocol.h"
#include "pcmodel/cp437.h"

namespace {

namespace fs = std::filesystem;
using linuxengine::X11Keyboard;

constexpr uint64_t MS = 1'000'000;
constexpr uint16_t DOT_CODE = 0x27;   // ;
constexpr uint16_t DASH_CODE = 0x28;  // '
constexpr uint8_t SEMICOLON = 47;     // X keycodes
constexpr uint8_t APOSTROPHE = 48;
constexpr uint8_t LEFT_SHIFT = 50;
constexpr uint8_t CAPS_LOCK = 66;
constexpr uint8_t NUM_LOCK = 77;
// Arrival in the xterm: generous, for a loaded machine.
constexpr auto ARRIVAL = std::chrono::seconds(20);

bool on_path(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void sleep_until_ns(uint64_t mono_ns) {
    timespec t{static_cast<time_t>(mono_ns / 1'000'000'000),
               static_cast<long>(mono_ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

void stop_process(pid_t& pid) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// A program in a process group of its own, so that it goes with all it started.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, int keep_fd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) close(fd);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    return out;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text_of(const std::vector<uint16_t>& words) {
    std::string out;
    for (uint16_t w : words) {
        const auto ch = static_cast<uint8_t>(w);
        if (ch == 0x0D) {
            out += '\n';  // the terminal's line discipline makes Return a newline
        } else {
            pcmodel::append_utf8(out, pcmodel::cp437_to_unicode(ch));
        }
    }
    return out;
}

// Memory and a clock for an engine outside the PC model; what it types goes to `typed`.
class TestHome : public enginehost::Home {
  public:
    uint64_t now_ns() const override {
        if (virtual_) return virtual_ns_;
        return enginelink::monotonic_ns() - epoch_ns;
    }
    uint8_t peek(uint16_t segment, uint16_t offset) override {
        return memory_[(static_cast<uint32_t>(segment) * 16 + offset) & 0xFFFFF];
    }
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override {
        memory_[(static_cast<uint32_t>(segment) * 16 + offset) & 0xFFFFF] = value;
    }
    void type_key(uint16_t key_word) override {
        words.push_back(key_word);
        if (typed) typed(key_word);
    }
    bool wait_for_input(uint64_t) override { return false; }

    uint64_t epoch_ns = enginelink::monotonic_ns();
    bool virtual_ = false;
    uint64_t virtual_ns_ = 0;
    std::vector<uint16_t> words;
    std::function<void(uint16_t)> typed;

  private:
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(1 << 20);
};

// Press and release stamps as the engine's sidetone shows them in one-key mode.
class HoldLog : public enginehost::ToneSink {
  public:
    void tone(uint64_t, uint64_t start_ns, uint64_t, uint16_t) override {
        std::lock_guard<std::mutex> l(m_);
        starts_.push_back(start_ns);
    }
    void cut(uint64_t, uint64_t at_ns) override {
        std::lock_guard<std::mutex> l(m_);
        if (cuts_.size() < starts_.size()) cuts_.push_back(at_ns);
    }
    size_t tones() const {
        std::lock_guard<std::mutex> l(m_);
        return starts_.size();
    }
    std::vector<uint64_t> holds() const {
        std::lock_guard<std::mutex> l(m_);
        std::vector<uint64_t> out;
        for (size_t i = 0; i < cuts_.size(); ++i) out.push_back(cuts_[i] - starts_[i]);
        return out;
    }

  private:
    mutable std::mutex m_;
    std::vector<uint64_t> starts_;
    std::vector<uint64_t> cuts_;
};

// A user's key: at `at_ns` (monotonic) the keycode goes down or up.
struct UserKey {
    uint64_t at_ns;
    uint8_t keycode;
    bool down;
};

// The user, by XTEST on a connection of their own.
class User {
  public:
    explicit User(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {}
    ~User() { xcb_disconnect(conn_); }
    bool ok() const { return xcb_connection_has_error(conn_) == 0; }
    xcb_connection_t* conn() const { return conn_; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root; }
    // Sends at each key's time; the times it went out, monotonic.
    std::vector<UserKey> play(const std::vector<UserKey>& keys) {
        std::vector<UserKey> sent;
        for (const UserKey& k : keys) {
            sleep_until_ns(k.at_ns);
            key(k.keycode, k.down);
            sent.push_back({enginelink::monotonic_ns(), k.keycode, k.down});
        }
        sync();
        return sent;
    }
    void key(uint8_t keycode, bool down) {
        xcb_test_fake_input(conn_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(conn_);
    }
    void tap(uint8_t keycode) {
        key(keycode, true);
        key(keycode, false);
        sync();
    }
    void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  private:
    xcb_connection_t* conn_;
};

// The engine and the keyboard on their own thread, as the engine's loop runs them.
class LiveEngine {
  public:
    LiveEngine(const std::string& display,
               const std::vector<std::pair<std::string, std::string>>& settings)
        : engine_(home_), keyboard_(display, home_.epoch_ns) {
        std::string error;
        for (const auto& [name, value] : settings) {
            EXPECT_TRUE(engine_.preset(name, value, error)) << error;
        }
        engine_.add_tone_sink(&holds);
        home_.typed = [this](uint16_t word) {
            if (!keyboard_.type(word)) engine_.sound_error();
        };
        pipe2(wake_, O_CLOEXEC | O_NONBLOCK);
    }
    ~LiveEngine() {
        stop();
        close(wake_[0]);
        close(wake_[1]);
    }
    bool open(std::string& error) { return keyboard_.open(error); }
    void start() {
        thread_ = std::thread([this] { loop(); });
    }
    void stop() {
        if (!thread_.joinable()) return;
        stop_ = true;
        [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1);
        thread_.join();
    }
    // Runs `f` between two turns of the loop.
    template <typename F>
    auto with(F f) {
        std::lock_guard<std::mutex> l(m_);
        return f(keyboard_, engine_);
    }
    void wake() { [[maybe_unused]] const ssize_t n = write(wake_[1], "x", 1); }
    uint64_t epoch_ns() const { return home_.epoch_ns; }
    std::vector<uint16_t> typed() {
        std::lock_guard<std::mutex> l(m_);
        return home_.words;
    }
    // Wake-ups the display's connection gave, each counted once its events are taken in.
    int display_wakeups() const { return display_wakeups_; }

    HoldLog holds;

  private:
    void loop() {
        while (!stop_) {
            pollfd fds[4];
            int n = 0;
            int timeout = 1000;
            {
                std::lock_guard<std::mutex> l(m_);
                keyboard_.take_keys(engine_.keying_keys());
                n = keyboard_.wake_fds(fds, 3);
                const uint64_t due =
                    std::min(engine_.next_deadline_ns(), keyboard_.next_deadline_ns());
                const uint64_t now = home_.now_ns();
                if (due != UINT64_MAX) {
                    timeout =
                        due <= now
                            ? 0
                            : static_cast<int>(std::min<uint64_t>((due - now + MS - 1) / MS, 1000));
                }
            }
            fds[n] = pollfd{wake_[0], POLLIN, 0};
            ::poll(fds, static_cast<nfds_t>(n + 1), timeout);
            char buf[16];
            while (read(wake_[0], buf, sizeof buf) > 0) {
            }
            std::lock_guard<std::mutex> l(m_);
            keyboard_.poll(engine_, home_.now_ns());
            engine_.tick();
            if (n > 0 && (fds[0].revents & POLLIN) != 0) ++display_wakeups_;
        }
    }

    TestHome home_;
    enginehost::HostedEngine engine_;
    X11Keyboard keyboard_;
    std::thread thread_;
    std::mutex m_;
    std::atomic<bool> stop_{false};
    std::atomic<int> display_wakeups_{0};
    int wake_[2] = {-1, -1};
};

// What the engine decodes from the same keys on a virtual clock.
std::vector<uint16_t> reference(const std::vector<std::pair<std::string, std::string>>& settings,
                                const std::vector<UserKey>& sent, uint64_t epoch_ns) {
    TestHome home;
    home.virtual_ = true;
    enginehost::HostedEngine engine(home);
    std::string error;
    for (const auto& [name, value] : settings) engine.preset(name, value, error);
    auto run_to = [&](uint64_t t) {
        while (engine.next_deadline_ns() <= t) {
            home.virtual_ns_ = std::max(home.virtual_ns_, engine.next_deadline_ns());
            engine.tick();
        }
        home.virtual_ns_ = std::max(home.virtual_ns_, t);
        engine.tick();
    };
    for (const UserKey& k : sent) {
        const uint64_t t = k.at_ns - epoch_ns;
        run_to(t);
        engine.desktop_key(k.keycode == SEMICOLON ? DOT_CODE : DASH_CODE, k.down, t);
    }
    run_to(home.virtual_ns_ + 10'000 * MS);
    return home.words;
}

const char* morse(char letter) {
    static const char* const codes[][2] = {{"P", ".--."}, {"A", ".-"}, {"R", ".-."}, {"I", ".."},
                                           {"S", "..."},  {"E", "."},  {"K", "-.-"}, {"T", "-"}};
    for (const auto& c : codes) {
        if (c[0][0] == letter) return c[1];
    }
    return "";
}

// One key: held a dot for a dot, three for a dash; a dot apart in a letter, 4.5 between
// letters (past the letter timeout, short of Auto-SPACE's).
std::vector<UserKey> held_keys(const std::string& text, int wpm, uint64_t start_ns) {
    const uint64_t dot = 1200 * MS / wpm;
    std::vector<UserKey> keys;
    uint64_t t = start_ns;
    for (char c : text) {
        for (const char* e = morse(c); *e != '\0'; ++e) {
            keys.push_back({t, SEMICOLON, true});
            t += (*e == '.' ? 1 : 3) * dot;
            keys.push_back({t, SEMICOLON, false});
            t += dot;
        }
        t += 7 * dot / 2;
    }
    return keys;
}

// Paddles tapped: each tap half a dot, the next after the element and its space with half a
// dot to spare.
std::vector<UserKey> tapped_keys(const std::string& text, int wpm, uint64_t start_ns) {
    const uint64_t dot = 1200 * MS / wpm;
    std::vector<UserKey> keys;
    uint64_t t = start_ns;
    for (char c : text) {
        for (const char* e = morse(c); *e != '\0'; ++e) {
            const uint8_t paddle = *e == '.' ? SEMICOLON : APOSTROPHE;
            keys.push_back({t, paddle, true});
            keys.push_back({t + dot / 2, paddle, false});
            t += ((*e == '.' ? 1 : 3) + 1) * dot + dot / 2;
        }
        t += 7 * dot / 2;
    }
    return keys;
}

class X11KeyboardTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("Xvfb")) GTEST_SKIP() << "no Xvfb (tools/install-deps installs it)";
        ASSERT_TRUE(on_path("xterm")) << "no xterm (tools/install-deps installs it)";
        ASSERT_TRUE(on_path("xdotool")) << "no xdotool (tools/install-deps installs it)";
        dir_ = fs::temp_directory_path() /
               ("tpk-x11-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        start_xvfb();
        ASSERT_FALSE(display_.empty()) << "Xvfb gave no display";
    }
    void TearDown() override {
        engine_.reset();
        stop_process(xterm_);
        stop_process(xvfb_);
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void start_xvfb() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                       "0", "800x600x24"},
                      "", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + ARRIVAL;
        while (std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    // An xterm that writes what it receives to `out`, focused.
    void start_xterm() {
        out_ = dir_ / "received";
        xterm_ = spawn({"xterm", "-u8", "-e", "sh", "-c",
                        "stty -icanon -echo; exec cat > '" + out_.string() + "'"},
                       display_);
        const auto until = std::chrono::steady_clock::now() + ARRIVAL;
        while (!fs::exists(out_) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(out_)) << "the xterm did not start";
        const std::string env = "DISPLAY=" + display_ + " ";
        std::string wid = run_output(env + "xdotool search --sync --pid " + std::to_string(xterm_) +
                                     " 2>/dev/null | head -1");
        wid.erase(std::remove(wid.begin(), wid.end(), '\n'), wid.end());
        ASSERT_FALSE(wid.empty()) << "no xterm window";
        ASSERT_EQ(std::system((env + "xdotool windowfocus --sync " + wid).c_str()), 0);
        xterm_window_ = static_cast<uint32_t>(std::stoul(wid));
    }
    // What the xterm received, once it is `expected` or the wait is over.
    std::string received(const std::string& expected) {
        const auto until = std::chrono::steady_clock::now() + ARRIVAL;
        std::string got;
        while (std::chrono::steady_clock::now() < until) {
            got = read_file(out_);
            if (got.size() >= expected.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Anything more would come right behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return read_file(out_);
    }
    LiveEngine& engine(const std::vector<std::pair<std::string, std::string>>& settings) {
        engine_ = std::make_unique<LiveEngine>(display_, settings);
        std::string error;
        EXPECT_TRUE(engine_->open(error)) << error;
        engine_->start();
        return *engine_;
    }
    // Until the keyboard has taken the engine's keys, as they are now, on the server.
    static void settle(LiveEngine& e) {
        EXPECT_TRUE(e.with([](X11Keyboard& k, enginehost::HostedEngine& engine) {
            k.take_keys(engine.keying_keys());
            return k.sync();
        }));
    }
    // Until the engine has taken in what the display told it since `before` wake-ups.
    static void heard(LiveEngine& e, int before) {
        for (int i = 0; i < 500 && e.display_wakeups() <= before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(e.display_wakeups(), before) << "the engine heard nothing of the change";
    }

    fs::path dir_;
    fs::path out_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t xterm_ = -1;
    uint32_t xterm_window_ = 0;
    std::unique_ptr<LiveEngine> engine_;
};

struct KeyingCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    int wpm;
    bool paddles;
};

const std::vector<std::pair<std::string, std::string>> ONE_KEY = {
    {"keys", "1"}, {"keymap", "0x27,0x27,0x28,0x30,0x10,0x20"}};

std::vector<std::pair<std::string, std::string>> with(
    std::vector<std::pair<std::string, std::string>> s,
    std::vector<std::pair<std::string, std::string>> more) {
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

TEST_F(X11KeyboardTest, ParisKeyedOnTheDesktopTypesIntoTheXterm) {
    const KeyingCase cases[] = {
        {"one key 15", ONE_KEY, 15, false},
        {"one key 25", ONE_KEY, 25, false},
        {"iambic A 15", {{"keys", "2"}, {"pacing", "1"}, {"iambic", "A"}}, 15, true},
        {"iambic A 25", {{"keys", "2"}, {"pacing", "1"}, {"iambic", "A"}}, 25, true},
        {"iambic B 15", {{"keys", "2"}, {"pacing", "1"}, {"iambic", "B"}}, 15, true},
        {"iambic B 25", {{"keys", "2"}, {"pacing", "1"}, {"iambic", "B"}}, 25, true},
    };
    start_xterm();
    std::string so_far;
    for (const KeyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = with(c.settings, {{"wpm", std::to_string(c.wpm)}});
        LiveEngine& e = engine(settings);
        settle(e);
        User user(display_);
        const uint64_t start = enginelink::monotonic_ns() + 200 * MS;
        const std::vector<UserKey> keys =
            c.paddles ? tapped_keys("PARIS", c.wpm, start) : held_keys("PARIS", c.wpm, start);
        const std::vector<UserKey> sent = user.play(keys);
        const std::string expected = text_of(reference(settings, sent, e.epoch_ns()));
        ASSERT_EQ(expected.substr(0, 5), "PARIS") << "the keys themselves are not PARIS";
        const std::string got = received(so_far + expected);
        EXPECT_EQ(got, so_far + expected);
        EXPECT_EQ(text_of(e.typed()), expected);
        // The engine's keys never reach the focused program.
        EXPECT_EQ(got.find_first_of(";'"), std::string::npos);
        so_far = got;
        engine_.reset();
    }
}

// Shift, Ctrl or Alt with an engine key types as usual; CapsLock and NumLock leave it the
// engine's, and the letters it types come out right under CapsLock.
TEST_F(X11KeyboardTest, ModifiersDecideWhoseTheKeyIs) {
    struct Case {
        const char* name;
        std::vector<uint8_t> held;
        std::vector<uint8_t> locks;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", {}, {}, "E"},
        {"shift", {LEFT_SHIFT}, {}, ":"},
        {"caps lock", {}, {CAPS_LOCK}, "E"},
        {"num lock", {}, {NUM_LOCK}, "E"},
    };
    start_xterm();
    LiveEngine& e = engine(with(ONE_KEY, {{"wpm", "20"}, {"space", "0"}}));
    settle(e);
    User user(display_);
    std::string so_far;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t lock : c.locks) user.tap(lock);
        for (uint8_t h : c.held) user.key(h, true);
        user.key(SEMICOLON, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        user.key(SEMICOLON, false);
        for (uint8_t h : c.held) user.key(h, false);
        user.sync();
        so_far += c.expected;
        EXPECT_EQ(received(so_far), so_far);
        so_far = read_file(out_);
        for (uint8_t lock : c.locks) user.tap(lock);
    }
}

// Letters wait while the user holds a modifier or another program holds the keyboard, and
// come out right once they let go; held past the wait they are dropped with the error tone,
// never typed under it.
TEST_F(X11KeyboardTest, LettersWaitForTheUsersModifiersAndAnotherProgramsGrab) {
    enum class Held { shift, grab, engine_key };
    struct Case {
        const char* name;
        Held held;
        int hold_ms;
        std::string expected;
        const char* problem;
    };
    const Case cases[] = {
        {"shift", Held::shift, 600, "5", nullptr},
        {"another's grab", Held::grab, 600, "5", nullptr},
        // Its hold keys a T once it is let go, behind the 5.
        {"the engine's key", Held::engine_key, 600, "5T", nullptr},
        {"shift past the wait", Held::shift, 2600, "",
         "letters were dropped: a modifier key was held for 2 s"},
        {"a grab past the wait", Held::grab, 2600, "",
         "letters were dropped: another program held the keyboard for 2 s"},
    };
    start_xterm();
    LiveEngine& e = engine(with(ONE_KEY, {{"space", "0"}}));
    settle(e);
    User user(display_);
    User other(display_);
    // The check for another program's grab costs the focused window a FocusOut and a FocusIn:
    // not one each time it looks while a modifier is held.
    const uint32_t focus_mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(user.conn(), xterm_window_, XCB_CW_EVENT_MASK, &focus_mask);
    user.sync();
    auto focus_outs = [&] {
        int n = 0;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(user.conn())) {
            n += (ev->response_type & 0x7F) == XCB_FOCUS_OUT ? 1 : 0;
            free(ev);
        }
        return n;
    };
    std::string so_far;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t key = c.held == Held::shift ? LEFT_SHIFT : SEMICOLON;
        const size_t tones = e.holds.tones();
        focus_outs();
        if (c.held == Held::grab) {
            free(xcb_grab_keyboard_reply(
                other.conn(),
                xcb_grab_keyboard(other.conn(), 0, other.root(), XCB_CURRENT_TIME,
                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr));
        } else {
            user.key(key, true);
            user.sync();
        }
        e.with([](X11Keyboard& k, auto&) { return k.type(0x0635); });  // '5'
        e.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.hold_ms));
        // Typed under Shift it would be '%'; under a grab, another's or the engine's own, it
        // would go to the grabbing program.
        EXPECT_EQ(read_file(out_), so_far);
        if (c.held == Held::shift) {
            EXPECT_LE(focus_outs(), 1);
        }
        if (c.held == Held::grab) {
            xcb_ungrab_keyboard(other.conn(), XCB_CURRENT_TIME);
            other.sync();
        } else {
            user.key(key, false);
            user.sync();
        }
        so_far += c.expected;
        EXPECT_EQ(received(so_far), so_far);
        so_far = read_file(out_);
        const auto problems = e.with([](X11Keyboard& k, auto&) { return k.problems(); });
        const size_t sidetone = c.held == Held::engine_key ? 1 : 0;
        if (c.problem != nullptr) {
            EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end());
            EXPECT_GT(e.holds.tones(), tones) << "no error tone";
        } else {
            EXPECT_EQ(e.holds.tones(), tones + sidetone);
        }
    }
}

// The engine's keys are timed by the server's stamps, however late the engine reads them,
// and a held key's repeats are no new presses.
TEST_F(X11KeyboardTest, HoldsAreTheServersWhenReadLateOrRepeated) {
    struct Case {
        const char* name;
        std::string text;
        int busy_ms;  // the engine reads nothing meanwhile
        int hold_ms;  // a hold of its own instead of the text's
    };
    const Case cases[] = {
        {"read a second late", "KR", 1500, 0},
        {"held into autorepeat", "", 0, 1500},
    };
    start_xterm();
    const auto settings = with(ONE_KEY, {{"wpm", "20"}, {"space", "0"}});
    std::string so_far;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEngine& e = engine(settings);
        settle(e);
        User user(display_);
        std::thread busy;
        if (c.busy_ms > 0) {
            busy = std::thread([&] {
                e.with([&](auto&, auto&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.busy_ms));
                    return 0;
                });
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const uint64_t start = enginelink::monotonic_ns() + 50 * MS;
        std::vector<UserKey> keys = held_keys(c.text, 20, start);
        if (c.hold_ms > 0) {
            keys = {{start, SEMICOLON, true}, {start + c.hold_ms * MS, SEMICOLON, false}};
        }
        const std::vector<UserKey> sent = user.play(keys);
        if (busy.joinable()) busy.join();
        const std::string expected = text_of(reference(settings, sent, e.epoch_ns()));
        ASSERT_FALSE(expected.empty());
        so_far += expected;
        EXPECT_EQ(received(so_far), so_far);
        so_far = read_file(out_);
        engine_.reset();
    }
}

// After a change of the modifier map NumLock's bit is another: the keys are grabbed again
// with it. Keys the engine no longer keys on are let go.
TEST_F(X11KeyboardTest, KeysAreGrabbedAnewAfterChanges) {
    start_xterm();
    LiveEngine& e = engine(with(ONE_KEY, {{"wpm", "20"}, {"space", "0"}}));
    settle(e);
    User user(display_);
    xcb_get_modifier_mapping_reply_t* map =
        xcb_get_modifier_mapping_reply(user.conn(), xcb_get_modifier_mapping(user.conn()), nullptr);
    ASSERT_NE(map, nullptr);
    const int per = map->keycodes_per_modifier;
    std::vector<xcb_keycode_t> codes(xcb_get_modifier_mapping_keycodes(map),
                                     xcb_get_modifier_mapping_keycodes(map) + 8 * per);
    free(map);
    // NumLock from Mod2 to Mod3.
    std::replace(codes.begin() + 4 * per, codes.begin() + 5 * per, NUM_LOCK, xcb_keycode_t{0});
    const auto free_slot = std::find(codes.begin() + 5 * per, codes.begin() + 6 * per, 0);
    ASSERT_NE(free_slot, codes.begin() + 6 * per);
    *free_slot = NUM_LOCK;
    const int before = e.display_wakeups();
    free(xcb_set_modifier_mapping_reply(
        user.conn(), xcb_set_modifier_mapping(user.conn(), static_cast<uint8_t>(per), codes.data()),
        nullptr));
    heard(e, before);
    settle(e);
    user.tap(NUM_LOCK);
    user.key(SEMICOLON, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    user.key(SEMICOLON, false);
    user.sync();
    EXPECT_EQ(received("E"), "E");
    user.tap(NUM_LOCK);

    // The one key is right Shift now: ; is the focused program's again.
    e.with([](auto&, enginehost::HostedEngine& engine) {
        std::string error;
        return engine.preset("keymap", "0x36,0x27,0x28,0x30,0x10,0x20", error);
    });
    settle(e);
    user.tap(SEMICOLON);
    user.key(62, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    user.key(62, false);
    user.sync();
    EXPECT_EQ(received("E;E"), "E;E");
    // A modifier as the key is the engine's with any other held.
    user.key(LEFT_SHIFT, true);
    user.key(62, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    user.key(62, false);
    user.key(LEFT_SHIFT, false);
    user.sync();
    EXPECT_EQ(received("E;EE"), "E;EE");
    EXPECT_EQ(e.with([](X11Keyboard& k, auto&) { return k.status(); }),
              "x11 on " + display_ + ": takes R_Shf");
}

// Letters are typed in the layout and group in force: on a German keymap Y and Z are each
// other's keys. The keymap's change reaches the engine while it runs.
TEST_F(X11KeyboardTest, LettersAreTypedInTheGroupInForce) {
    ASSERT_TRUE(on_path("setxkbmap")) << "no setxkbmap (tools/install-deps installs it)";
    struct Case {
        const char* name;
        const char* layout;
        bool toggle;  // both Shift keys switch to the second group
    };
    const Case cases[] = {
        {"de alone", "-layout de", false},
        {"de as the second group", "-layout us,de -option grp:shifts_toggle", true},
    };
    start_xterm();
    LiveEngine& e = engine({});
    settle(e);
    User user(display_);
    std::string so_far;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = "setxkbmap -display " + display_ + " -option '' " + c.layout;
        const int before = e.display_wakeups();
        ASSERT_EQ(std::system(command.c_str()), 0);
        heard(e, before);
        if (c.toggle) {
            user.key(LEFT_SHIFT, true);
            user.key(62, true);
            user.key(62, false);
            user.key(LEFT_SHIFT, false);
            user.sync();
        }
        e.with([](X11Keyboard& k, auto&) { return k.type(0x1559) && k.type(0x2C5A); });  // Y Z
        e.wake();
        so_far += "YZ";
        EXPECT_EQ(received(so_far), so_far);
        so_far = read_file(out_);
    }
}

TEST_F(X11KeyboardTest, AKeyAnotherProgramGrabbedIsReported) {
    User other(display_);
    ASSERT_TRUE(other.ok());
    xcb_grab_key(other.conn(), 1, other.root(), 0, SEMICOLON, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    other.sync();
    LiveEngine& e = engine({});
    std::string status;
    std::vector<std::string> problems;
    for (int i = 0; i < 200 && problems.empty(); ++i) {
        e.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        problems = e.with([](X11Keyboard& k, auto&) { return k.problems(); });
    }
    status = e.with([](X11Keyboard& k, auto&) { return k.status(); });
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "the key ; is held by another program: the engine cannot take it");
    EXPECT_EQ(status, "x11 on " + display_ + ": takes '; ; is another program's");
}

// Characters the keymap lacks go through spare keycodes, given back at the end; keys
// without a character type their own keys.
TEST_F(X11KeyboardTest, CharactersOutsideTheKeymapArrive) {
    start_xterm();
    LiveEngine& e = engine({});
    settle(e);
    // Six characters the keymap lacks for four spare keycodes: the last two wait for a spare's
    // second to be over. The engine's own key's character goes by a spare keycode too.
    const std::vector<uint16_t> words = {0x0082, 0x0081, 0x0082, 0x1C0D, 0x1E41, 0x0F09,
                                         0x0094, 0x0084, 0x0086, 0x00A4, 0x273B};
    e.with([&](X11Keyboard& k, auto&) {
        for (uint16_t w : words) EXPECT_TRUE(k.type(w));
        return 0;
    });
    e.wake();
    const std::string expected =
        "\xC3\xA9\xC3\xBC\xC3\xA9\nA\t\xC3\xB6\xC3\xA4\xC3\xA5\xC3\xB1;";  // éüé A ö ä å ñ ;
    EXPECT_EQ(received(expected), expected);
    // Each kept bound a while after use: they are not given back yet.
    User user(display_);
    auto bound = [&] {
        xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
            user.conn(), xcb_get_keyboard_mapping(user.conn(), 8, 248), nullptr);
        int n = 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r); ++i) {
            if (syms[i] >= 0x00e0 && syms[i] <= 0x00ff) ++n;
        }
        free(r);
        return n;
    };
    EXPECT_GT(bound(), 0);
    engine_.reset();
    EXPECT_EQ(bound(), 0);
}

// The display lost with the dot paddle held: the engine lets go of it and goes on without.
TEST_F(X11KeyboardTest, ALostDisplayLeavesTheEngineGoing) {
    LiveEngine& e = engine({});
    settle(e);
    {
        User user(display_);
        user.key(SEMICOLON, true);
        user.sync();
    }
    for (int i = 0; i < 500 && e.holds.tones() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(e.holds.tones(), 2u) << "the held paddle keys no dots";
    stop_process(xvfb_);
    bool working = true;
    for (int i = 0; i < 300 && working; ++i) {
        e.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        working = e.with([](X11Keyboard& k, auto&) { return k.working(); });
    }
    EXPECT_FALSE(working);
    // The dots stop: at most the one sounding goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t tones = e.holds.tones();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(e.holds.tones(), tones) << "the paddle is still held";
    e.with([&](X11Keyboard& k, auto&) {
        pollfd fds[2];
        EXPECT_EQ(k.wake_fds(fds, 2), 0);
        EXPECT_EQ(k.next_deadline_ns(), UINT64_MAX);
        EXPECT_EQ(k.problems().size(), 1u);
        if (k.problems().empty()) return 0;
        EXPECT_EQ(k.problems()[0], "the X display " + display_ + " was lost");
        EXPECT_EQ(k.status(), "x11 on " + display_ + ": the display was lost");
        return 0;
    });
}

// The figures: the hold error of the engine's keys (its stamps, as its sidetone shows them,
// against the holds as sent), the typing latency (type() to the key's event at another
// client) and the wake-ups at idle, which only the last is checked on.
TEST_F(X11KeyboardTest, HoldErrorTypingLatencyAndIdleWakeups) {
    start_xterm();
    LiveEngine& e = engine(with(ONE_KEY, {{"wpm", "5"}, {"space", "0"}}));
    settle(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int before = e.display_wakeups();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(e.display_wakeups(), before) << "the grab woke the engine at idle";

    User user(display_);
    std::vector<UserKey> keys;
    uint64_t t = enginelink::monotonic_ns() + 100 * MS;
    uint32_t seed = 1;
    constexpr int HOLDS = 40;
    for (int i = 0; i < HOLDS; ++i) {
        seed = seed * 1103515245 + 12345;
        // Any length, not whole milliseconds: the server's stamps are.
        const uint64_t hold = 20 * MS + (seed >> 8) % (280 * MS);
        keys.push_back({t, SEMICOLON, true});
        keys.push_back({t + hold, SEMICOLON, false});
        t += hold + 150 * MS;
    }
    const std::vector<UserKey> sent = user.play(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<uint64_t> holds = e.holds.holds();
    ASSERT_EQ(holds.size(), static_cast<size_t>(HOLDS));
    std::vector<double> errors;
    for (int i = 0; i < HOLDS; ++i) {
        const double as_sent = static_cast<double>(sent[2 * i + 1].at_ns - sent[2 * i].at_ns);
        errors.push_back((static_cast<double>(holds[i]) - as_sent) / 1e6);
    }
    double mean = 0;
    for (double x : errors) mean += x / HOLDS;
    double var = 0;
    for (double x : errors) var += (x - mean) * (x - mean) / HOLDS;
    std::sort(errors.begin(), errors.end());
    std::printf(
        "hold error (stamped minus sent) over %d holds of 20..300 ms: mean %+.2f ms, sd "
        "%.2f ms, min %+.2f, max %+.2f\n",
        HOLDS, mean, std::sqrt(var), errors.front(), errors.back());

    // The letters typed meanwhile are in; now single letters, each seen at the xterm.
    xcb_connection_t* c = user.conn();
    std::vector<xcb_window_t> windows{xterm_window_};
    for (size_t i = 0; i < windows.size(); ++i) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, windows[i]), nullptr);
        if (tree == nullptr) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree));
        free(tree);
    }
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    for (xcb_window_t w : windows) xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    user.sync();
    std::vector<double> latencies;
    for (int i = 0; i < 30; ++i) {
        const uint64_t start = enginelink::monotonic_ns();
        e.with([](X11Keyboard& k, auto&) { return k.type(0x1E61); });
        e.wake();
        bool seen = false;
        const auto until = std::chrono::steady_clock::now() + ARRIVAL;
        while (!seen && std::chrono::steady_clock::now() < until) {
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 100);
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                seen = seen || (ev->response_type & 0x7F) == XCB_KEY_PRESS;
                free(ev);
            }
        }
        ASSERT_TRUE(seen);
        latencies.push_back(static_cast<double>(enginelink::monotonic_ns() - start) / 1e3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "typing latency, type() to the key at another client: p50 %.0f us, p90 %.0f us, "
        "max %.0f us\n",
        latencies[latencies.size() / 2], latencies[latencies.size() * 9 / 10], latencies.back());
}

// As the BIOS buffer: a full queue refuses, and the engine then sounds its error tone.
TEST(X11KeyboardQueue, HoldsSixteen) {
    X11Keyboard k(":65000", 0);
    for (int i = 0; i < X11Keyboard::QUEUE_KEYS; ++i) EXPECT_TRUE(k.type(0x1E61));
    EXPECT_FALSE(k.type(0x1E61));
}

TEST(X11KeyboardOpen, NoDisplaySaysWhy) {
    X11Keyboard k(":65000", 0);
    std::string error;
    EXPECT_FALSE(k.open(error));
    EXPECT_EQ(error, "the display cannot be opened");
    EXPECT_FALSE(k.working());
    EXPECT_EQ(k.status(), "x11 on :65000: the display cannot be opened");
}

}  // namespace
