// The device path through SDL's disk driver, which writes the stream into a file, and the
// program going on silent when there is no driver.
#include "sound/audio_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/wav_measure.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t MS_NS = 1'000'000;

TEST(AudioDevice, DiskDriverGetsTheTonesWithTheirLengths) {
    char pattern[] = "/tmp/tapikeyer-disk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string out = std::string(pattern) + "/stream.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    {
        sound::AudioDevice device(sound::SoundOptions{});
        std::string reason;
        ASSERT_TRUE(device.open(reason)) << reason;
        EXPECT_EQ(device.name(), "disk: default device");
        EXPECT_FALSE(device.stream_open());  // only while something sounds
        // A dot and a dash at 250 Hz, told at once as the engine tells a code.
        device.tone(0, 0, 100 * MS_NS, 250);
        device.tone(0, 200 * MS_NS, 500 * MS_NS, 250);
        EXPECT_TRUE(device.stream_open());
        device.drain(0);
        EXPECT_FALSE(device.stream_open());
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream raw(out, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(raw), {}};
    support::Wav wav;
    wav.rate = 48000;
    wav.samples.resize(bytes.size() / 2);
    std::memcpy(wav.samples.data(), bytes.data(), wav.samples.size() * 2);
    const auto found = support::bursts(wav);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].length_ms(), 100, 1);
    EXPECT_NEAR(found[1].on_ms - found[0].off_ms, 100, 1);
    EXPECT_NEAR(found[1].length_ms(), 300, 1);
    EXPECT_NEAR(found[0].hz, 250, 1);
    fs::remove_all(pattern);
}

TEST(AudioDevice, NoDriverLeavesItSilentWithTheReason) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sound::AudioDevice device(sound::SoundOptions{});
    std::string reason;
    EXPECT_FALSE(device.open(reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(device.available());
    device.tone(0, 0, 100 * MS_NS, 250);  // nothing to play it on: no harm
    EXPECT_FALSE(device.stream_open());
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
