// The engine's sound as the panel and the exit tell it: a look for the device that does not
// end is given up, what a sound server said is shown safe, and each trouble is kept for the
// exit.
#include "linuxengine/engine_sound.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "enginehost/hosted_engine.h"
#include "pcmodel/pc.h"

namespace {

// Waits on the wall clock (up to 10 s) for the look's answer and takes it in.
void take_the_answer(linuxengine::EngineSound& sound, uint64_t now_ns) {
    pollfd fd{};
    for (int i = 0; i < 100 && sound.wake_fds(&fd, 1) == 1; ++i) {
        poll(&fd, 1, 100);
        sound.service(now_ns, true);
    }
}

// A server's socket that takes connections and never answers, as a stopped server's does.
class SilentServer : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapikeyer-silent-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string path = dir_ + "/native";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_, 8), 0);
        setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("AUDIODEV");
    }
    void TearDown() override {
        if (listener_ >= 0) close(listener_);
        unsetenv("PULSE_SERVER");
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }

    std::string dir_;
    int listener_ = -1;
};

TEST_F(SilentServer, TheLookGivesUpAndSaysWhyAndTheExitSaysItToo) {
    pcmodel::Pc pc;
    enginehost::HostedEngine engine{pc};
    std::string error;
    linuxengine::EngineSound sound;
    ASSERT_TRUE(sound.open(sound::SoundOptions{}, engine, error)) << error;
    EXPECT_EQ(sound.device_text(), "looking for a sound device");
    sound.service(0, true);
    take_the_answer(sound, 0);
    EXPECT_EQ(sound.device_text(), "no sound device: the sound server did not answer within 2 s");
    EXPECT_EQ(sound.problems(), std::vector<std::string>{
                                    "no sound device: the sound server did not answer within 2 s"});
    EXPECT_EQ(sound.next_deadline_ns(), UINT64_MAX);
}

TEST_F(SilentServer, ALookThatDoesNotEndIsGivenUp) {
    pcmodel::Pc pc;
    enginehost::HostedEngine engine{pc};
    std::string error;
    linuxengine::EngineSound sound;
    ASSERT_TRUE(sound.open(sound::SoundOptions{}, engine, error)) << error;
    sound.service(0, true);
    // The look waits 2 s for this server: long enough to be overtaken here.
    EXPECT_EQ(sound.next_deadline_ns(), linuxengine::EngineSound::LOOK_LIMIT_NS);
    sound.service(linuxengine::EngineSound::LOOK_LIMIT_NS, true);
    EXPECT_EQ(sound.device_text(), "no sound device: the look for it did not end within 10 s");
    pollfd fd{};
    EXPECT_EQ(sound.wake_fds(&fd, 1), 0);
    EXPECT_EQ(sound.next_deadline_ns(), UINT64_MAX);
    EXPECT_EQ(sound.problems().size(), 1u);
}

// A server named by PULSE_SERVER that cannot be reached is told in the server's words, not
// in those of the ALSA device SDL tried next; the address is shown safe.
TEST(EngineSoundWords, AServerNamedThatCannotBeReachedIsToldAsSuch) {
    const struct {
        const char* server;
        const char* said;
    } cases[] = {
        {"unix:/nonexistent/tapikeyer/native",
         "no sound device: no sound server: Connection refused (PULSE_SERVER=unix:/nonexistent/"
         "tapikeyer/native)"},
        {"\x1b[2J:::",
         "no sound device: no sound server: Connection refused (PULSE_SERVER=\\x1B[2J:::)"},
    };
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("AUDIODEV");
    setenv("TAPIKEYER_TEST_LIB_SDL2", "libSDL2-missing.so.0", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        setenv("PULSE_SERVER", c.server, 1);
        pcmodel::Pc pc;
        enginehost::HostedEngine engine{pc};
        std::string error;
        linuxengine::EngineSound sound;
        ASSERT_TRUE(sound.open(sound::SoundOptions{}, engine, error)) << error;
        sound.service(0, true);
        take_the_answer(sound, 0);
        EXPECT_EQ(sound.device_text(), c.said);
    }
    unsetenv("PULSE_SERVER");
    unsetenv("TAPIKEYER_TEST_LIB_SDL2");
}

}  // namespace
