// The sound server's own stream, on a PulseAudio server of the test's own whose null sink's
// monitor parec records: the tones arrive with their lengths, nothing is written between
// them, and where the server or libpulse is missing the device says so or SDL plays.
#include "sound/server_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dot_and_dash.h"
#include "sound/audio_device.h"
#include "support/wav_measure.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sound_tests::MS_NS;

pid_t spawn(std::vector<std::string> argv, const std::string& out) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    const int to = out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(to, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

void end(pid_t pid, int sig) {
    if (pid <= 0) return;
    kill(pid, sig);
    kill(pid, SIGCONT);  // one the test stopped
    waitpid(pid, nullptr, 0);
}

bool have(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A server on a socket of the test's own, which this process and parec reach by PULSE_SERVER.
class Server : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have("pulseaudio") || !have("parec") || !have("pacat"))
            GTEST_SKIP() << "needs pulseaudio, pulseaudio-utils";
        char pattern[] = "/tmp/tapikeyer-server-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const std::string socket = (dir_ / "native").string();
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("AUDIODEV");
        start_server();
        // A sink at work, as a desktop's is: a null sink with nothing to play runs on a long
        // timer of its own and takes a new stream's samples only when it next wakes. It is
        // settled once its monitor has given a second of samples.
        busy_ = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000",
                       "--channels=1", "--latency-msec=2", "/dev/zero"},
                      "");
        record(96'000);
    }
    void start_server() {
        const std::string socket = (dir_ / "native").string();
        server_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-L",
                         "module-null-sink sink_name=null rate=48000 channels=1", "-L",
                         "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                        "");
        for (int i = 0; i < 200 && !reachable(); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(reachable()) << "the server did not come up";
    }
    static bool reachable() { return std::system("pactl info >/dev/null 2>&1") == 0; }
    void TearDown() override {
        end(recorder_, SIGTERM);
        end(busy_, SIGTERM);
        end(server_, SIGTERM);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Records the sink's monitor, once `bytes` have come.
    void record(uintmax_t bytes) {
        raw_ = (dir_ / "sink.raw").string();
        recorder_ = spawn({"parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=48000",
                           "--channels=1", "--latency-msec=2"},
                          raw_);
        auto size = [this] {
            std::error_code ec;
            const uintmax_t n = fs::file_size(raw_, ec);
            return ec ? 0 : n;
        };
        for (int i = 0; i < 1000 && size() < bytes; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_GE(size(), bytes) << "parec records nothing";
    }
    // What was recorded until a moment ago.
    std::vector<support::Burst> recorded() {
        std::this_thread::sleep_for(200ms);
        end(recorder_, SIGTERM);
        recorder_ = -1;
        return support::bursts(sound_tests::raw_wav(raw_));
    }

    fs::path dir_;
    pid_t server_ = -1;
    pid_t busy_ = -1;
    pid_t recorder_ = -1;
    std::string raw_;
};

TEST_F(Server, TonesArriveWithTheirLengthsAndGaps) {
    {
        sound::AudioDevice device(sound::SoundOptions{});
        std::string reason;
        ASSERT_TRUE(device.open(reason)) << reason;
        EXPECT_TRUE(device.on_server());
        EXPECT_EQ(device.name(), "sound server: default device");
        sound_tests::play_dot_and_dash(device);
    }
    sound_tests::expect_dot_and_dash(recorded());
}

TEST_F(Server, NothingIsWrittenOnceTheToneIsOverThoughTheStreamStaysOpen) {
    sound::ToneFeed feed(sound::Waveform::sine, 50);
    sound::ServerStream stream(feed);
    std::string reason;
    ASSERT_TRUE(stream.open("", sound::AudioDevice::SERVER_STREAM_SAMPLES, reason)) << reason;
    EXPECT_EQ(stream.writes(), 0u);  // open and silent: nothing asked for is written
    feed.tone(0, 0, 50 * MS_NS, 500);
    stream.wake();
    std::this_thread::sleep_for(300ms);
    const uint32_t written = stream.writes();
    EXPECT_GT(written, 2u);  // 50 ms of tone, a quarter of the buffer at a time
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(stream.writes(), written);
    EXPECT_TRUE(stream.is_open());
    // A tone after the silence starts the stream again.
    feed.tone(800 * MS_NS, 800 * MS_NS, 850 * MS_NS, 500);
    stream.wake();
    std::this_thread::sleep_for(200ms);
    EXPECT_GT(stream.writes(), written);
    EXPECT_EQ(stream.slips(), 0u);
}

TEST_F(Server, AnUnknownSinkIsRefusedWithTheServersReason) {
    sound::ToneFeed feed(sound::Waveform::sine, 50);
    sound::ServerStream stream(feed);
    std::string reason;
    EXPECT_FALSE(stream.open("no-such-sink", 256, reason));
    EXPECT_EQ(reason.rfind("no stream: ", 0), 0u) << reason;
    EXPECT_FALSE(stream.is_open());
}

// Waits on the wall clock (up to 5 s) for `done`, servicing the device at model time `now`.
template <typename Done>
bool serviced_until(sound::AudioDevice& device, uint64_t now, Done done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        std::this_thread::sleep_for(10ms);
        device.service(now);
    }
    return done();
}

// The server ends, is killed or is stopped while a tone sounds, and the program tells tones
// on: they are never taken. The device says the server is lost, leaves no deadline behind it
// (one in the past has the program's loop run without end), and plays again once a server
// answers, at the first tone after RETRY_NS.
TEST_F(Server, ALostServerIsToldAndSoughtAgainLater) {
    const struct {
        int signal;
        const char* said;
    } cases[] = {
        {SIGKILL, "sound server lost: "},
        {SIGTERM, "sound server lost: "},
        {SIGSTOP, "the sound server stopped playing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        sound::AudioDevice device(sound::SoundOptions{});
        device.use_server();
        device.tone(0, 0, 100 * MS_NS, 500);
        ASSERT_TRUE(serviced_until(device, MS_NS, [&] { return device.onsets() == 1; }));
        kill(server_, c.signal);
        if (c.signal != SIGSTOP) {
            waitpid(server_, nullptr, 0);
            server_ = -1;
            end(busy_, SIGTERM);
            busy_ = -1;
        }
        std::this_thread::sleep_for(200ms);
        device.tone(200 * MS_NS, 200 * MS_NS, 300 * MS_NS, 500);
        uint64_t now = 300 * MS_NS;
        for (int i = 0; i < 50 && device.stream_open(); ++i) {
            now = std::max(now, device.next_deadline_ns());
            device.service(now);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_FALSE(device.stream_open());
        EXPECT_EQ(device.next_deadline_ns(), UINT64_MAX);
        EXPECT_TRUE(device.lost());
        EXPECT_EQ(device.lost_reason().rfind(c.said, 0), 0u) << device.lost_reason();
        // Not sought again at once: a tone now is not played.
        device.tone(now, now, now + 100 * MS_NS, 500);
        EXPECT_FALSE(device.stream_open());

        if (c.signal == SIGSTOP) {
            kill(server_, SIGCONT);
        } else {
            start_server();
        }
        now += sound::AudioDevice::RETRY_NS;
        device.tone(now, now, now + 100 * MS_NS, 500);
        EXPECT_TRUE(device.stream_open());
        EXPECT_TRUE(serviced_until(device, now, [&] { return !device.lost(); }))
            << device.lost_reason();
        EXPECT_TRUE(serviced_until(device, now, [&] { return device.onsets() == 2; }));
    }
}

// A server stopped before the first tone: the tone is told without waiting for it, and the
// device gives it up once it has not answered in ANSWER_NS. The look in another process,
// which does wait, gives up as soon, and does not go on to SDL, which would wait for that
// server as long.
TEST_F(Server, AStoppedServerNeverHoldsTheThreadThatTellsTones) {
    kill(server_, SIGSTOP);
    sound::AudioDevice device(sound::SoundOptions{});
    device.use_server();
    device.tone(0, 0, 100 * MS_NS, 500);
    EXPECT_TRUE(device.stream_open());
    EXPECT_FALSE(device.lost());
    EXPECT_EQ(device.next_deadline_ns(), sound::AudioDevice::ANSWER_NS);
    device.service(sound::AudioDevice::ANSWER_NS);
    EXPECT_TRUE(device.lost());
    EXPECT_EQ(device.lost_reason(), "the sound server did not answer within 2 s");
    EXPECT_EQ(device.next_deadline_ns(), UINT64_MAX);
    device.drain(sound::AudioDevice::ANSWER_NS);

    // SDL, were it tried, would fail at once here: its devices on this machine tell nothing.
    setenv("TAPIKEYER_TEST_LIB_SDL2", "libSDL2-missing.so.0", 1);
    sound::AudioDevice looked(sound::SoundOptions{});
    std::string reason;
    EXPECT_FALSE(looked.open(reason)) << looked.name();
    EXPECT_EQ(reason, "the sound server did not answer within 2 s");
    unsetenv("TAPIKEYER_TEST_LIB_SDL2");
}

// Without libpulse, SDL plays on the server by its own client.
TEST_F(Server, WithoutLibpulseSdlPlaysOnTheServer) {
    setenv("TAPIKEYER_TEST_LIB_PULSE", "libpulse-missing.so.0", 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    sound::AudioDevice device(sound::SoundOptions{});
    std::string reason;
    ASSERT_TRUE(device.open(reason)) << reason;
    EXPECT_FALSE(device.on_server());
    EXPECT_EQ(device.name(), "pulseaudio: default device");
    unsetenv("TAPIKEYER_TEST_LIB_PULSE");
    unsetenv("SDL_AUDIODRIVER");
}

TEST(ServerStream, NoServerAskedForByNameSaysWhy) {
    setenv("PULSE_SERVER", "unix:/nonexistent/tapikeyer/native", 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    sound::AudioDevice device(sound::SoundOptions{});
    std::string reason;
    EXPECT_FALSE(device.open(reason));
    EXPECT_EQ(reason.rfind("no sound server: ", 0), 0u) << reason;
    EXPECT_FALSE(device.available());
    device.tone(0, 0, 100 * MS_NS, 250);  // nothing to play it on: no harm
    EXPECT_FALSE(device.stream_open());
    unsetenv("PULSE_SERVER");
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
