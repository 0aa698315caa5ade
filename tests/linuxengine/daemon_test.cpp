// The engine's program as setup meets it over the link: its answers, the page it shares, the
// letters it types back, and requests it must not take, each of which closes only the
// connection that sent it.
#include "linuxengine/daemon.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/operations.h"
#include "enginehost/hosted_engine.h"
#include "enginelink/protocol.h"
#include "enginelink/socket_io.h"
#include "enginelink/view.h"
#include "keyer/sounder.h"
#include "linuxengine/desktop_choice.h"

namespace {

using enginelink::Kind;
using enginelink::Reader;
using enginelink::Writer;

// Plays the client's side of the engine's socket protocol against a linuxengine::Daemon that lives
// in the test's own process. A test opens a connection, greets with a hello, attaches with
// ENG_ATTACH where keys are to be typed, then sends calls, strokes or questions and reads the
// bytes that come back. The daemon is driven by turn_once from the same thread that sends and
// reads, so an answer is to be expected only after a turn. A second fixture puts a fake desktop
// keyboard behind the daemon, and the last test checks the choice of a keyboard without a daemon.
class DaemonTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's settings file.
        dir_ = std::filesystem::temp_directory_path() /
               ("tpk-daemon-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before prepare() runs. The tests look for 40 as the sign that the file was read.
        std::ofstream(dir_ / "engine.cfg") << "wpm = 40\n";
        linuxengine::DaemonOptions options;
        options.state_path = (dir_ / "engine.cfg").string();
        options.sound.device = false;
        // Setup's terminal, whatever desktop runs the tests.
        options.input_folder = (dir_ / "no-input").string();
        // Together with an input folder that is not created, this leaves no display and no devices
        // from which a desktop keyboard could be chosen.
        unsetenv("DISPLAY");
        daemon_ = std::make_unique<linuxengine::Daemon>(options);
        std::string note, error;
        ASSERT_TRUE(daemon_->prepare(note, error)) << error;
    }
    void TearDown() override {
        // The daemon goes first, while the folder it was given still exists.
        daemon_.reset();
        std::filesystem::remove_all(dir_);
    }

    // A connection the daemon holds; the test's end of it.
    int connect() {
        int pair[2];
        // A SOCK_SEQPACKET socket keeps message boundaries: what is sent in one piece is received
        // in one piece, so the tests need no framing of their own.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        // The daemon's end is handed over and the test closes just the other one. The process id
        // given here is the one the status text later names as attached.
        daemon_->adopt(pair[0], getpid());
        return pair[1];
    }
    // Sends and turns the loop until an answer (or anything) comes back.
    std::string ask(int fd, const std::string& message, int* got_fd = nullptr) {
        EXPECT_TRUE(enginelink::send_message(fd, message));
        return receive(fd, got_fd);
    }
    // Turns the daemon and looks for a message after each turn. The result is the message's bytes,
    // the word "closed" once the daemon has hung up, or an empty string when the turns run out, so
    // a missing answer fails a test instead of hanging it.
    std::string receive(int fd, int* got_fd = nullptr, int turns = 50) {
        uint8_t buf[enginelink::MAX_MESSAGE];
        for (int i = 0; i < turns; ++i) {
            daemon_->turn_once(10);
            size_t length = 0;
            const auto got = enginelink::receive_message(fd, buf, length, 0, got_fd);
            // A change told between answers is only a wake for the panel.
            if (got == enginelink::Received::message &&
                buf[0] != static_cast<uint8_t>(Kind::changed))
                return std::string(reinterpret_cast<char*>(buf), length);
            if (got == enginelink::Received::closed) return "closed";
        }
        return {};
    }
    // Greets under id 1. The answer's byte at index 8 says how the daemon took the greeting, and a
    // descriptor sent along with it lands in page.
    std::string hello(int fd, bool attach, int* page = nullptr) {
        return ask(
            fd, Writer(Kind::hello, 1).u32(enginelink::PROTOCOL_VERSION).u32(1).u8(attach).data(),
            page);
    }
    // DX:AX of a call with no buffer.
    uint32_t call(int fd, uint16_t code, uint16_t a = 0) {
        // The value goes into two of the argument words, the second and the fifth after the kind
        // and id. The last word is the length of the window that follows, here 0.
        const std::string answer =
            ask(fd, Writer(Kind::call, 7).u16(code).u16(a).u16(0).u16(0).u16(a).u16(0).data());
        Reader r(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
        Kind kind{};
        uint32_t id = 0;
        EXPECT_TRUE(r.header(kind, id));
        EXPECT_EQ(kind, Kind::answer);
        EXPECT_EQ(id, 7u);
        // AX comes first in the answer and is read in a statement of its own, because C++ does not
        // fix which side of the | below would be read first. For the answer 0x0A000008, AX is
        // 0x0008 and DX is 0x0A00.
        const uint16_t ax = r.u16();
        return uint32_t{r.u16()} << 16 | ax;
    }

    std::filesystem::path dir_;
    std::unique_ptr<linuxengine::Daemon> daemon_;
};

TEST_F(DaemonTest, AnAttachedSetupCallsTheEngineAndReadsItsPage) {
    const int fd = connect();
    int page = -1;
    const std::string welcome = hello(fd, true, &page);
    // Nine bytes at least, so that index 8 can be read below.
    ASSERT_GE(welcome.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(welcome[8]),
              static_cast<uint8_t>(enginelink::Welcome::attached));
    ASSERT_GE(page, 0);
    EXPECT_EQ(call(fd, ENG_VERSION), 0x5A00u);
    EXPECT_EQ(call(fd, ENG_ATTACH, 0x2000), 1u);
    EXPECT_EQ(call(fd, ENG_GET_WPM), 40u) << "from the settings file";
    EXPECT_EQ(call(fd, ENG_SET_WPM, 20), 1u);
    EXPECT_EQ(call(fd, ENG_GET_WPM), 20u);
    EXPECT_EQ(call(fd, ENG_GET_ELEMENT_PTR), 0x0A000008u);

    // The page: the engine's signature where setup looks for it, and only to be read.
    void* shown = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, page, 0);
    ASSERT_NE(shown, MAP_FAILED);
    EXPECT_EQ(std::string(static_cast<const char*>(shown), 3), "RVT");
    // Linux answers EPERM when a seal on the file forbids a writable shared mapping. A descriptor
    // merely opened for reading would give EACCES, so the errno tells the two apart.
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, page, 0), MAP_FAILED);
    EXPECT_EQ(errno, EPERM);
    munmap(shown, 4096);
    close(page);
    close(fd);
}

TEST_F(DaemonTest, OneSetupAtATimeAndAnotherMayAskMeanwhile) {
    const int first = connect();
    hello(first, true);
    const int second = connect();
    // The refused setup is answered and not hung up on: its connection stays open until the end of
    // the test.
    const std::string busy = hello(second, true);
    ASSERT_GE(busy.size(), 17u);
    EXPECT_EQ(static_cast<uint8_t>(busy[8]), static_cast<uint8_t>(enginelink::Welcome::busy));
    const int asking = connect();
    // With the attach byte at 0 the greeting does not compete for the one place, so it is answered
    // while the first setup holds it.
    const std::string asked = hello(asking, false);
    EXPECT_EQ(static_cast<uint8_t>(asked[8]), static_cast<uint8_t>(enginelink::Welcome::asked));
    const std::string status = ask(asking, Writer(Kind::status, 2).data());
    EXPECT_NE(status.find("setup: process " + std::to_string(getpid()) + " attached"),
              std::string::npos);
    EXPECT_NE(status.find("wpm = 40"), std::string::npos);
    // Gone, the first makes room.
    close(first);
    // The daemon learns of the closed end in a turn. This one comes before the third greeting,
    // which would otherwise meet a place still taken.
    daemon_->turn_once(10);
    const int third = connect();
    EXPECT_EQ(static_cast<uint8_t>(hello(third, true)[8]),
              static_cast<uint8_t>(enginelink::Welcome::attached));
    for (const int fd : {second, asking, third}) close(fd);
}

TEST_F(DaemonTest, ALetterKeyedIsTypedIntoTheAttachedSetup) {
    const int fd = connect();
    hello(fd, true);
    call(fd, ENG_ATTACH, 0x2000);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened to 64 bits before the multiplication. The stroke carries this time
    // in nanoseconds of the monotonic clock.
    const uint64_t at = static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    // ';' pressed alone: a dot, then the letter once its timeout has passed.
    const std::string taken =
        ask(fd, Writer(Kind::stroke, 9).u16(0x273B).u8(0).u8(0).u64(at).data());
    // The answer to a stroke is one byte after the header, 1 when the engine keeps the key for
    // itself.
    ASSERT_EQ(taken.size(), 9u);
    EXPECT_EQ(taken[8], 1) << "the dot key is the engine's";
    uint16_t typed = 0;
    // Other messages may come before the letter, so those of another kind are passed over. Ten
    // rounds of at most 100 turns bound the wait.
    for (int i = 0; i < 10 && typed == 0; ++i) {
        const std::string told = receive(fd, nullptr, 100);
        Reader r(reinterpret_cast<const uint8_t*>(told.data()), told.size());
        Kind kind{};
        uint32_t id = 0;
        if (r.header(kind, id) && kind == Kind::typed) typed = r.u16();
    }
    // The low byte of a key word is its character, so the high byte is left out of the comparison.
    EXPECT_EQ(typed & 0xFF, 'E');
    close(fd);
}

// Each is refused by closing the connection that sent it; another goes on being answered.
TEST_F(DaemonTest, AMalformedRequestClosesOnlyItsConnection) {
    // The two greetings differ in the last byte alone: 1 asks to attach, 0 just to ask questions.
    const std::string hello_attach =
        Writer(Kind::hello, 1).u32(enginelink::PROTOCOL_VERSION).u32(1).u8(1).data();
    const std::string hello_ask =
        Writer(Kind::hello, 1).u32(enginelink::PROTOCOL_VERSION).u32(1).u8(0).data();
    struct Case {
        const char* name;
        std::string greeting;  // sent first, its answer read; empty for none
        std::string request;
    };
    // Several cases are well formed and wrong merely in who sends them or when, such as the call
    // before the hello. Others disagree with their own length: the window cut short announces 12
    // bytes and carries 4, and the view carries one byte too many.
    const Case cases[] = {
        {"shorter than a header", "", std::string("\x01\x00", 2)},
        {"a call before the hello", "",
         Writer(Kind::call, 2).u16(ENG_VERSION).u16(0).u16(0).u16(0).u16(0).u16(0).data()},
        {"a kind nobody sends", hello_attach, Writer(static_cast<Kind>(0x42), 2).data()},
        {"an answer from setup", hello_attach, Writer(Kind::answer, 2).data()},
        {"a call from one that only asks", hello_ask,
         Writer(Kind::call, 2).u16(ENG_VERSION).u16(0).u16(0).u16(0).u16(0).u16(0).data()},
        {"a window the operation does not carry", hello_attach,
         Writer(Kind::call, 2).u16(ENG_VERSION).u16(0).u16(0).u16(0).u16(0).u16(4).u32(0).data()},
        {"a window cut short", hello_attach,
         Writer(Kind::call, 2)
             .u16(ENG_GET_KEYMAP)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(12)
             .u32(0)
             .data()},
        {"a stroke of no kind", hello_attach,
         Writer(Kind::stroke, 2).u16(0x273B).u8(9).u8(0).u64(0).data()},
        {"bytes after a view", hello_attach, Writer(Kind::view, 2).u8(0).data()},
        {"a second hello", hello_attach, hello_attach},
        {"longer than any message", hello_attach, std::string(enginelink::MAX_MESSAGE + 1, '\x04')},
    };
    // This connection outlives the whole loop, so its answers show that the daemon kept both
    // running and listening after each refusal.
    const int other = connect();
    hello(other, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connect();
        // The welcome has to be read before the bad request goes out. Left in the socket, it would
        // be taken for the answer to that request.
        if (!c.greeting.empty()) {
            ASSERT_FALSE(ask(fd, c.greeting).empty());
        }
        EXPECT_EQ(ask(fd, c.request), "closed");
        const std::string status = ask(other, Writer(Kind::status, 3).data());
        EXPECT_NE(status.find("wpm = 40"), std::string::npos);
        close(fd);
    }
    close(other);
}

// Setup killed while the engine waits for a capture's key: the wait ends, and another setup
// may attach at once.
TEST_F(DaemonTest, ASetupGoneInACaptureEndsIt) {
    const int fd = connect();
    hello(fd, true);
    call(fd, ENG_ATTACH, 0x2000);
    call(fd, ENG_CAPTURE_BEGIN);
    // Sent without ask(), which would turn the daemon here and enter the wait before the thread
    // that ends it exists.
    ASSERT_TRUE(enginelink::send_message(
        fd, Writer(Kind::call, 8).u16(ENG_CAPTURE_KEY).u16(0).u16(0).u16(0).u16(0).u16(0).data()));
    // The next turn waits in the capture; the setup goes before any key.
    std::thread gone([fd] {
        // A tenth of a second gives the main thread time to be inside the capture's wait when the
        // connection closes.
        usleep(100'000);
        close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    daemon_->turn_once(10);
    gone.join();
    // The close comes after about 0.1 s, so 5 s leaves a slow machine ample room and still fails a
    // wait that goes on regardless.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the capture's wait ended with its setup";
    const int next = connect();
    EXPECT_EQ(static_cast<uint8_t>(hello(next, true)[8]),
              static_cast<uint8_t>(enginelink::Welcome::attached));
    close(next);
}

// A desktop's keyboard the test plays: keys handed in at the next turn, what is typed kept.
class FakeKeyboard final : public linuxengine::DesktopKeyboard {
  public:
    struct Key {
        uint16_t code;
        bool down;
        uint64_t at_ns;
    };
    void take_keys(const std::vector<uint16_t>& codes) override { taken = codes; }
    int wake_fds(pollfd*, int) const override { return 0; }
    // Waiting keys count as due at once, with deadline 0; with none, UINT64_MAX stands for no
    // deadline.
    uint64_t next_deadline_ns() const override { return keys.empty() ? UINT64_MAX : 0; }
    void poll(enginehost::HostedEngine& engine, uint64_t now_ns) override {
        // A key's time is held to the present: one stamped 5 ms ahead of now_ns is handed in as
        // happening at now_ns.
        for (const Key& k : keys) engine.desktop_key(k.code, k.down, std::min(k.at_ns, now_ns));
        // Emptied after the hand-over, so that the next turn does not key the same presses again.
        keys.clear();
    }
    bool type(uint16_t key_word) override {
        // With room at 0 the very first word is refused, which is how a test gets a full queue
        // without filling one.
        if (typed.size() >= room) return false;
        typed.push_back(key_word);
        return true;
    }
    bool working() const override { return works; }
    std::string status() const override {
        return works ? "fake: takes ; and '" : "fake: the display is gone";
    }
    const std::vector<std::string>& problems() const override { return problems_; }

    std::vector<uint16_t> taken;
    std::vector<Key> keys;
    std::vector<uint16_t> typed;
    size_t room = QUEUE_KEYS;
    bool works = true;

  private:
    std::vector<std::string> problems_;
};

class DesktopKeyboardTest : public DaemonTest {
  protected:
    void SetUp() override {
        DaemonTest::SetUp();
        auto keyboard = std::make_unique<FakeKeyboard>();
        // The plain pointer is taken before the move, which leaves the unique_ptr empty.
        keyboard_ = keyboard.get();
        daemon_->use_keyboard(std::move(keyboard));
        fd_ = connect();
        hello(fd_, true);
        call(fd_, ENG_ATTACH, 0x2000);
    }
    void TearDown() override {
        close(fd_);
        DaemonTest::TearDown();
    }
    // ';' held for a dot at 40 WPM (30 ms), then turns until the letter and its Auto-SPACE
    // are done.
    void key_a_dot() {
        const uint64_t at = daemon_->now_ns();
        // Both times are on the daemon's clock. At 40 WPM a dot is 1200 / 40 = 30 ms, which is
        // 30'000'000 ns.
        keyboard_->keys = {{0x27, true, at}, {0x27, false, at + 30'000'000}};
        // The release must lie in the past when the keys are polled. Polled sooner, it would be
        // pulled back to the present and the key held for less than a dot.
        usleep(31'000);
        for (int i = 0; i < 100; ++i) daemon_->turn_once(10);
    }
    // What setup was told it typed.
    std::vector<uint16_t> typed_into_setup() {
        // Drains what has already arrived and does not turn the daemon, so it belongs after the
        // turns that produce the letters. Messages of other kinds are thrown away.
        std::vector<uint16_t> words;
        uint8_t buf[enginelink::MAX_MESSAGE];
        size_t length = 0;
        while (enginelink::receive_message(fd_, buf, length, 0) == enginelink::Received::message) {
            Reader r(buf, length);
            Kind kind{};
            uint32_t id = 0;
            if (r.header(kind, id) && kind == Kind::typed) words.push_back(r.u16());
        }
        return words;
    }
    // Owned by the daemon and good until TearDown destroys it.
    FakeKeyboard* keyboard_ = nullptr;
    int fd_ = -1;
};

TEST_F(DesktopKeyboardTest, ItsKeysKeyAndTheLettersAreTypedThereNotIntoSetup) {
    daemon_->turn_once(0);
    EXPECT_EQ(keyboard_->taken, (std::vector<uint16_t>{0x27, 0x28})) << "the dot and dash keys";
    key_a_dot();
    ASSERT_EQ(keyboard_->typed.size(), 2u);
    EXPECT_EQ(keyboard_->typed[0] & 0xFF, 'E');
    EXPECT_EQ(keyboard_->typed[1] & 0xFF, ' ') << "Auto-SPACE";
    EXPECT_TRUE(typed_into_setup().empty());
    EXPECT_NE(daemon_->status_text().find("\nkeyboard: fake: takes ; and '\n"), std::string::npos)
        << daemon_->status_text();

    // One key: the keys it takes follow the settings.
    ask(fd_, Writer(Kind::call, 8).u16(ENG_SET_SWITCHES).u16(0).u16(1).u16(1).u16(0).u16(0).data());
    // The new setting reaches the keyboard's list of keys by way of a turn.
    daemon_->turn_once(0);
    EXPECT_EQ(keyboard_->taken, (std::vector<uint16_t>{0x36})) << "right Shift";
}

TEST_F(DesktopKeyboardTest, AFullQueueSoundsTheErrorTone) {
    // Both words are refused, the letter and the space after it, and each refusal counts as one
    // feedback tone.
    keyboard_->room = 0;
    key_a_dot();
    EXPECT_TRUE(keyboard_->typed.empty());
    const std::string answer = ask(fd_, Writer(Kind::view, 5).data());
    Reader r(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    Kind kind{};
    uint32_t id = 0;
    // Taking the header moves the reader on to where the view begins, so it has to come before
    // read_view.
    ASSERT_TRUE(r.header(kind, id));
    enginelink::EngineView v;
    ASSERT_TRUE(enginelink::read_view(r, v));
    EXPECT_EQ(v.feedback_count, 2u) << "the letter and its Auto-SPACE";
    EXPECT_EQ(v.last_feedback, keyer::Sounder::ERROR_TONE);
    EXPECT_EQ(v.keyboard, "fake: takes ; and '");
}

TEST_F(DesktopKeyboardTest, OnceItIsLostSetupsTerminalTakesTheLettersAgain) {
    // The keyboard object stays with the daemon and just reports itself unusable, so the letters'
    // way is decided by working() and not by whether a keyboard is there.
    keyboard_->works = false;
    // The terminal's own keys come as strokes, as they always did.
    const std::string taken =
        ask(fd_, Writer(Kind::stroke, 9).u16(0x273B).u8(0).u8(0).u64(0).data());
    ASSERT_EQ(taken.size(), 9u);
    for (int i = 0; i < 100; ++i) daemon_->turn_once(10);
    const std::vector<uint16_t> words = typed_into_setup();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0] & 0xFF, 'E');
    EXPECT_NE(
        daemon_->status_text().find("\nkeyboard: setup's terminal: fake: the display is gone\n"),
        std::string::npos)
        << daemon_->status_text();
}

// The setting, or what the desktop has; what cannot be used leaves setup's terminal, said.
TEST(KeyboardChoice, FollowsTheSettingAndTheDesktop) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tpk-keyboards-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "empty");
    std::filesystem::create_directories(dir / "devices");
    // An ordinary file under a device's name: the folder looks as if it had a device, yet opening
    // it as one has to fail.
    std::ofstream(dir / "devices" / "event0") << "not a device";
    struct Case {
        const char* setting;
        const char* display;
        const char* folder;
        const char* said;  // its start; "" for nothing to tell
    };
    // No case yields a keyboard; they differ in what is said about it. With an empty setting a
    // display that is set is tried first, and the devices folder counts when there is none.
    const Case cases[] = {
        {"setup", ":999999", "devices", ""},
        {"", nullptr, "empty", ""},
        {"", "", "empty", ""},
        {"x11", nullptr, "devices", "keyboard = x11, but DISPLAY is not set"},
        {"x11", ":999999", "devices", "x11 on :999999 cannot be used: "},
        {"", ":999999", "empty", "x11 on :999999 cannot be used: "},
        {"", nullptr, "devices", "evdev cannot be used: "},
        {"evdev", nullptr, "empty", "evdev cannot be used: "},
    };
    for (const Case& c : cases) {
        const linuxengine::KeyboardChoice choice =
            linuxengine::choose_keyboard(c.setting, c.display, (dir / c.folder).string(), 0);
        EXPECT_EQ(choice.keyboard, nullptr) << c.setting << " " << c.folder;
        // Searching backwards from position 0 can match just at the start, so this compares a
        // beginning. An empty expectation matches whatever was said, hence the exact comparison
        // below.
        EXPECT_EQ(choice.said.rfind(c.said, 0), 0u) << c.setting << ": " << choice.said;
        if (*c.said == '\0') {
            EXPECT_EQ(choice.said, "");
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
