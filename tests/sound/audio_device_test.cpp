// The device path through SDL's disk driver, which writes the stream into a file, and the
// program going on silent when there is no driver.
#include "sound/audio_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "dot_and_dash.h"
#include "support/wav_measure.h"

namespace {

namespace fs = std::filesystem;
using sound_tests::MS_NS;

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
        sound_tests::play_dot_and_dash(device);
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    sound_tests::expect_dot_and_dash(support::bursts(sound_tests::raw_wav(out)));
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
