/*
 * Measures how far each callback's clock runs ahead of the samples rendered, keeps the smallest
 * such lag of a window, and compares it with the previous window's minimum to report a slip.
 */
#include "sound/slip_watch.h"

#include <algorithm>

namespace sound {

SlipWatch::SlipWatch(uint32_t buffer_samples, uint32_t rate)
    : rate_(rate),
      slip_ns_(std::max<int64_t>(MIN_SLIP_NS, int64_t{buffer_samples} * 1'000'000'000 / rate)) {}

bool SlipWatch::check(int64_t clock_ns, uint64_t rendered) {
    if (!started_) {
        started_ = true;
        start_ns_ = window_start_ns_ = clock_ns;
    }
    // Whole seconds and the rest are converted apart to keep the products small: 72000 samples at
    // 48000 give 1 s + 0.5 s.
    const auto rendered_ns = static_cast<int64_t>(rendered / rate_ * 1'000'000'000 +
                                                  rendered % rate_ * 1'000'000'000 / rate_);
    window_min_ns_ = std::min(window_min_ns_, clock_ns - start_ns_ - rendered_ns);
    if (clock_ns - window_start_ns_ < WINDOW_NS) return false;
    const int64_t min_ns = window_min_ns_;
    window_min_ns_ = none;
    window_start_ns_ = clock_ns;
    // The first half second is the stream filling the device's buffer.
    if (++windows_ == 1) return false;
    const bool slipped = last_min_ns_ != none && min_ns >= last_min_ns_ + slip_ns_;
    last_min_ns_ = min_ns;
    return slipped;
}

}  // namespace sound
