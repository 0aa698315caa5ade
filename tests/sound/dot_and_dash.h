// A dot and a dash at 250 Hz told at once, as the engine tells a code, played on a device,
// and what must come out of it: 100 ms, 100 ms of silence, 300 ms; and a raw stream read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/audio_device.h"
#include "support/wav_measure.h"

namespace sound_tests {

constexpr uint64_t MS_NS = 1'000'000;

// Plays them on an open device and lets them sound out; the stream is open only meanwhile.
inline void play_dot_and_dash(sound::AudioDevice& device) {
    EXPECT_FALSE(device.stream_open());
    device.tone(0, 0, 100 * MS_NS, 250);
    device.tone(0, 200 * MS_NS, 500 * MS_NS, 250);
    EXPECT_TRUE(device.stream_open());
    device.drain(0);
    EXPECT_FALSE(device.stream_open());
}

inline void expect_dot_and_dash(const std::vector<support::Burst>& found) {
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0].length_ms(), 100, 1);
    EXPECT_NEAR(found[1].on_ms - found[0].off_ms, 100, 1);
    EXPECT_NEAR(found[1].length_ms(), 300, 1);
    EXPECT_NEAR(found[0].hz, 250, 1);
}

// A stream's raw samples (16-bit, 48 kHz, mono), as SDL's disk driver and parec write them.
inline support::Wav raw_wav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    support::Wav wav;
    wav.rate = 48000;
    wav.samples.resize(bytes.size() / 2);
    std::memcpy(wav.samples.data(), bytes.data(), wav.samples.size() * 2);
    return wav;
}

}  // namespace sound_tests
