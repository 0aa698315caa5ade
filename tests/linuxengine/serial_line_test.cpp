// A serial port's lines read through a fake of its driver (fake_serial): bounce, an edge the
// wait cannot see, a wait that no signal ends, a port held by another, drivers that wait
// differently, and a program that does not take the changes.
#include "linuxengine/serial_line.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "enginehost/hosted_engine.h"
#include "fake_serial.h"
#include "linuxengine/switch_lines.h"
#include "pcmodel/pc.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using linuxengine::SerialLine;

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// Spins for a few microseconds: a contact's bounce is shorter than a sleep's granularity.
void spin_us(int us) {
    const uint64_t until = monotonic_ns() + static_cast<uint64_t>(us) * 1000;
    while (monotonic_ns() < until) {
    }
}

class Serial : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapikeyer-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = (dir_ / "ttyFAKE").string();
        port_ = &fake_serial::attach(path_);
    }
    void TearDown() override {
        port_->wait = fake_serial::Wait::normal;
        fake_serial::set_lines(port_->lines ^ TIOCM_RNG);  // ends a thread let go
        for (int i = 0; i < 200 && SerialLine::thread_let_go(); ++i)
            std::this_thread::sleep_for(10ms);
        fs::remove_all(dir_);
    }
    // The changes taken until none came for `quiet`, up to 5 s.
    std::vector<SerialLine::Change> changes(SerialLine& line,
                                            std::chrono::milliseconds quiet = 100ms) {
        std::vector<SerialLine::Change> out;
        auto last = std::chrono::steady_clock::now();
        const auto limit = last + 5s;
        while (std::chrono::steady_clock::now() < limit &&
               std::chrono::steady_clock::now() - last < quiet) {
            SerialLine::Change c{};
            if (line.take(c)) {
                out.push_back(c);
                last = std::chrono::steady_clock::now();
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return out;
    }
    void open(SerialLine& line) {
        std::string error;
        ASSERT_TRUE(line.open(path_, "com1", error)) << error;
    }

    fs::path dir_;
    std::string path_;
    fake_serial::Port* port_ = nullptr;
};

// Each make and each break is a burst of five edges 20 to 200 us apart: each stroke is one
// press and one release, in order, and the key ends up.
TEST_F(Serial, BounceSoundsNothingAndTheFinalEdgeIsAlwaysSeen) {
    SerialLine line;
    open(line);
    std::srand(31);
    auto burst = [](int final_bits) {
        for (int edge = 0; edge < 4; ++edge) {
            fake_serial::set_lines(edge % 2 == 0 ? final_bits : final_bits ^ TIOCM_CTS);
            spin_us(20 + std::rand() % 180);
        }
        fake_serial::set_lines(final_bits);
    };
    constexpr int strokes = 20;
    for (int i = 0; i < strokes; ++i) {
        burst(TIOCM_CTS);
        std::this_thread::sleep_for(30ms);
        burst(0);
        std::this_thread::sleep_for(30ms);
    }
    const std::vector<SerialLine::Change> seen = changes(line);
    ASSERT_EQ(seen.size(), 2u * strokes);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].closed, i % 2 == 0 ? 0x10 : 0x00) << i;
        if (i > 0) {
            EXPECT_GT(seen[i].at_ns, seen[i - 1].at_ns) << i;
        }
    }
}

// The line lets go just after it was read, before the next wait starts, which then sees no
// edge: the lines are read again a moment later.
TEST_F(Serial, AnEdgeBeforeTheWaitStartsIsSeenAtTheNextRead) {
    SerialLine line;
    line.set_debounce_ns(0);
    open(line);
    port_->release_after_read = TIOCM_CTS;
    fake_serial::set_lines(TIOCM_CTS);
    const std::vector<SerialLine::Change> seen = changes(line, 500ms);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].closed, 0x10);
    EXPECT_EQ(seen[1].closed, 0x00);
}

// The thread's signal blocked in the mask the program started with: it is unblocked for the
// wait, and the close ends the thread.
TEST_F(Serial, TheCloseEndsTheWaitThoughItsSignalWasBlocked) {
    sigset_t usr2, before;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, &before);
    {
        SerialLine line;
        open(line);
        std::this_thread::sleep_for(20ms);  // inside its wait
        line.close();
        EXPECT_FALSE(SerialLine::thread_let_go());
        EXPECT_EQ(port_->out.load(), 0);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A driver whose wait no signal ends: the close puts DTR and RTS back, lets the thread go and
// returns; the port opens again; the thread ends with the wait.
TEST_F(Serial, AWaitNoSignalEndsHoldsNoClose) {
    port_->wait = fake_serial::Wait::deaf;
    {
        SerialLine line;
        open(line);
        EXPECT_EQ(port_->out.load(), TIOCM_DTR | TIOCM_RTS);
        std::this_thread::sleep_for(20ms);
        line.close();
        EXPECT_TRUE(SerialLine::thread_let_go());
        EXPECT_EQ(port_->out.load(), 0);
        EXPECT_FALSE(port_->exclusive.load());
    }
    SerialLine again;
    open(again);
    std::this_thread::sleep_for(20ms);
    fake_serial::set_lines(TIOCM_DSR);
    const std::vector<SerialLine::Change> seen = changes(again);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].closed, 0x20);
    for (int i = 0; i < 200 && SerialLine::thread_let_go(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(SerialLine::thread_let_go());
}

// A second program on the port would drop DTR and RTS under the first when it ends: it is
// refused, and told who holds the port.
TEST_F(Serial, APortHeldIsRefusedWithItsHolderNamed) {
    SerialLine first;
    open(first);
    EXPECT_TRUE(port_->exclusive.load());
    SerialLine second;
    std::string error;
    EXPECT_FALSE(second.open(path_, "com1", error));
    EXPECT_NE(error.find(" is in use by another program: "), std::string::npos) << error;
    EXPECT_NE(error.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << error;
    EXPECT_NE(error.find("set com1 = PATH"), std::string::npos) << error;
    EXPECT_EQ(port_->out.load(), TIOCM_DTR | TIOCM_RTS);
    first.close();
    EXPECT_FALSE(port_->exclusive.load());
    EXPECT_TRUE(second.open(path_, "com1", error)) << error;
}

// However the driver waits, the changes come, and none costs a core.
TEST_F(Serial, DriversThatWaitDifferentlyStillTellTheChanges) {
    const struct {
        fake_serial::Wait wait;
        uint64_t debounce_ns;
    } cases[] = {
        {fake_serial::Wait::unsupported, SerialLine::DEBOUNCE_NS},
        {fake_serial::Wait::at_once, SerialLine::DEBOUNCE_NS},
        {fake_serial::Wait::at_once, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.wait));
        SCOPED_TRACE(c.debounce_ns);
        fake_serial::attach(path_);
        port_->wait = c.wait;
        SerialLine line;
        line.set_debounce_ns(c.debounce_ns);
        open(line);
        std::this_thread::sleep_for(100ms);
        // A wait that returned at once each time would have been made tens of thousands of
        // times by now.
        EXPECT_LT(port_->waits.load(), 200u);
        fake_serial::set_lines(TIOCM_CAR);
        std::this_thread::sleep_for(50ms);
        fake_serial::set_lines(0);
        const std::vector<SerialLine::Change> seen = changes(line);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].closed, 0x80);
        EXPECT_EQ(seen[1].closed, 0x00);
    }
}

// The adapter unplugged: the wait fails, and what to do is said.
TEST_F(Serial, AWaitThatFailsSaysWhatToDo) {
    const struct {
        int error;
        std::string said;
    } cases[] = {
        {EIO, path_ + " went away (Input/output error): plug the serial adapter in again; it is "
                      "opened again once it is back"},
        {EPERM, "the lines of " + path_ +
                    " can no longer be read (Operation not permitted): it is opened again in a "
                    "moment; if this stays, set com1 = PATH of another serial device in the "
                    "settings file"},
    };
    for (const auto& c : cases) {
        fake_serial::attach(path_);
        SerialLine line;
        open(line);
        port_->error = c.error;
        port_->wait = fake_serial::Wait::fails;
        std::string failure;
        for (int i = 0; i < 500 && failure.empty(); ++i) {
            std::this_thread::sleep_for(5ms);
            failure = line.take_failure();
        }
        EXPECT_EQ(failure, c.said);
    }
}

// A program that takes nothing for a while: what waits is bounded, and the last change kept
// is the state the lines are in.
TEST_F(Serial, TheChangesKeptAreBoundedAndEndInTheLinesState) {
    SerialLine line;
    line.set_debounce_ns(0);
    open(line);
    for (int i = 0; i < 3 * static_cast<int>(SerialLine::MAX_CHANGES); ++i) {
        fake_serial::set_lines(i % 2 == 0 ? TIOCM_CTS : 0);
        std::this_thread::sleep_for(300us);
    }
    fake_serial::set_lines(TIOCM_DSR);
    std::this_thread::sleep_for(100ms);
    const std::vector<SerialLine::Change> seen = changes(line);
    ASSERT_FALSE(seen.empty());
    EXPECT_LE(seen.size(), SerialLine::MAX_CHANGES);
    EXPECT_EQ(seen.back().closed, 0x20);
}

}  // namespace

namespace {

// The adapter unplugged while in use and plugged in again: said on the panel with what to do,
// tried again while the program waits, and taken up once it is back.
TEST_F(Serial, AnAdapterPluggedInAgainIsTakenUp) {
    pcmodel::Pc pc;
    enginehost::HostedEngine engine{pc};
    std::string error;
    ASSERT_TRUE(engine.preset("interface", "2", error)) << error;
    ASSERT_TRUE(engine.preset("com1", path_, error)) << error;
    linuxengine::SwitchLines lines;
    constexpr uint64_t MS = 1'000'000;
    uint64_t now = MS;
    lines.poll(engine, now, true);
    EXPECT_EQ(lines.status(), "COM1 on " + path_);

    port_->error = EIO;
    port_->wait = fake_serial::Wait::fails;
    for (int i = 0; i < 500 && lines.status().find("went away") == std::string::npos; ++i) {
        std::this_thread::sleep_for(5ms);
        lines.poll(engine, now, true);
    }
    EXPECT_EQ(lines.status(), "COM1: " + path_ +
                                  " went away (Input/output error): plug the serial adapter in "
                                  "again; it is opened again once it is back; [ and ] stand in");
    EXPECT_EQ(lines.next_deadline_ns(), now + linuxengine::SwitchLines::REOPEN_NS);

    fs::remove(path_);
    now += linuxengine::SwitchLines::REOPEN_NS;
    lines.poll(engine, now, true);
    EXPECT_EQ(lines.status().rfind("COM1: no device ", 0), 0u) << lines.status();
    // Not tried while the program runs; its deadline moves on.
    now += linuxengine::SwitchLines::REOPEN_NS;
    fake_serial::attach(path_);
    lines.poll(engine, now, false);
    EXPECT_GT(lines.next_deadline_ns(), now);
    now += linuxengine::SwitchLines::REOPEN_NS;
    lines.poll(engine, now, true);
    EXPECT_EQ(lines.status(), "COM1 on " + path_);
    EXPECT_EQ(lines.next_deadline_ns(), UINT64_MAX);
    EXPECT_EQ(lines.problems().size(), 2u);
}

}  // namespace
