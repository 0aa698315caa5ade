// The renderer: edges, cuts, held tones and the waveforms, sample by sample.
#include "sound/tone_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

using sound::ToneRenderer;
using sound::Waveform;

constexpr uint64_t MS = sound::SAMPLE_RATE / 1000;

std::vector<int16_t> render(ToneRenderer& r, uint64_t n) {
    std::vector<int16_t> out(n);
    r.render(out.data(), out.size());
    return out;
}

// Samples where the sound is not silent.
size_t sounding(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
    // Counted over iterators: an indexed loop to SIZE_MAX draws a false
    // -Waggressive-loop-optimizations from GCC 12 at -O3.
    const size_t end = std::min(to, s.size());
    if (from >= end) return 0;
    return static_cast<size_t>(std::count_if(s.begin() + static_cast<std::ptrdiff_t>(from),
                                             s.begin() + static_cast<std::ptrdiff_t>(end),
                                             [](int16_t v) { return v != 0; }));
}

TEST(ToneRenderer, SamplesConvertFromModelTime) {
    EXPECT_EQ(sound::samples_for_ns(0), 0u);
    EXPECT_EQ(sound::samples_for_ns(1'000'000'000), 48000u);
    EXPECT_EQ(sound::samples_for_ns(100'000'000), 4800u);
    EXPECT_EQ(sound::samples_for_ns(10'416), 0u);  // a little less than half a sample
    EXPECT_EQ(sound::samples_for_ns(10'417), 1u);
    EXPECT_EQ(sound::samples_for_ns(sound::HELD), sound::HELD);
}

TEST(ToneRenderer, SineRisesAndFallsOverFiveMilliseconds) {
    ToneRenderer r(Waveform::sine, 100);
    r.add(10 * MS, 60 * MS, 1000);
    const auto s = render(r, 80 * MS);
    EXPECT_EQ(sounding(s, 0, 10 * MS), 0u);
    // The first sample of the rise is near zero, the first millisecond stays low.
    int peak_first_ms = 0;
    for (uint64_t i = 10 * MS; i < 11 * MS; ++i)
        peak_first_ms = std::max(peak_first_ms, std::abs(s[i]));
    EXPECT_LT(std::abs(s[10 * MS]), 50);
    EXPECT_LT(peak_first_ms, 0.15 * 0.8 * 32767);
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(int{v}));
    EXPECT_NEAR(peak, 0.8 * 32767, 30);
    // Silent again five milliseconds after the end.
    EXPECT_GT(sounding(s, 60 * MS, 65 * MS), 0u);
    EXPECT_EQ(sounding(s, 65 * MS + 1), 0u);
    EXPECT_TRUE(r.idle());
}

TEST(ToneRenderer, CutEndsToneAndDropsLaterOnes) {
    ToneRenderer r(Waveform::square, 50);
    r.add(0, 100 * MS, 500);
    r.add(150 * MS, 200 * MS, 500);
    render(r, 20 * MS);
    r.cut(30 * MS);
    const auto s = render(r, 300 * MS);
    EXPECT_GT(sounding(s, 0, 10 * MS), 9 * MS);
    EXPECT_EQ(sounding(s, 10 * MS), 0u);
}

TEST(ToneRenderer, HeldToneLastsUntilItsCut) {
    ToneRenderer r(Waveform::square, 50);
    r.add(0, sound::HELD, 500);
    const auto held = render(r, 500 * MS);
    EXPECT_GT(sounding(held, 490 * MS), 9 * MS);
    r.cut(r.position());
    EXPECT_EQ(sounding(render(r, 10 * MS)), 0u);
}

TEST(ToneRenderer, ToneFromThePastStartsNowWithItsLength) {
    ToneRenderer r(Waveform::square, 50);
    render(r, 100 * MS);
    r.add(90 * MS, 110 * MS, 500);
    const auto s = render(r, 40 * MS);
    EXPECT_GT(sounding(s, 0, 20 * MS), 19 * MS);
    EXPECT_EQ(sounding(s, 20 * MS), 0u);
}

TEST(ToneRenderer, VolumeZeroIsSilent) {
    ToneRenderer r(Waveform::sine, 0);
    r.add(0, 50 * MS, 440);
    EXPECT_EQ(sounding(render(r, 60 * MS)), 0u);
}

}  // namespace
