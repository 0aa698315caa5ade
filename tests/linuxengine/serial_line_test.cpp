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

}  // namespace

namespace {}  // namespace
