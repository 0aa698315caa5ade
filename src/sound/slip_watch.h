// Whether an audio stream ran dry, from its callback's clock against the samples it has
// rendered. In a healthy stream the callback keeps the same lead over the device, give or take
// its own scheduling; a device that ran out of samples while it waited for the callback waits
// for at least a buffer's worth before it goes on, and the callback trails it for good from
// then. The lead's minimum over half a second passes over one late callback; a minimum that
// rises by a buffer's length or more (half a millisecond at least) from one half second to the
// next is a stream that went on later; a device clock 100 ppm off moves it 0.05 ms. No
// allocation and no lock: the audio callback runs it.
#pragma once

#include <cstdint>

namespace sound {

class SlipWatch {
  public:
    static constexpr int64_t WINDOW_NS = 500'000'000;
    static constexpr int64_t MIN_SLIP_NS = 500'000;

    SlipWatch() = default;
    SlipWatch(uint32_t buffer_samples, uint32_t rate);

    // At each callback: the steady clock and the samples rendered before it; true when a half
    // second ends in which the stream slipped.
    bool check(int64_t clock_ns, uint64_t rendered);

  private:
    static constexpr int64_t none = INT64_MAX;

    uint32_t rate_ = 48000;
    int64_t slip_ns_ = MIN_SLIP_NS;
    bool started_ = false;
    int64_t start_ns_ = 0;
    int64_t window_start_ns_ = 0;
    int64_t window_min_ns_ = none;
    int64_t last_min_ns_ = none;  // of the half second before
    uint32_t windows_ = 0;
};

}  // namespace sound
