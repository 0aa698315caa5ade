// Telling a stream that ran dry from one whose callback was only late, on made-up callback
// times: 64 samples at 48 kHz, a callback every 1.33 ms.
#include "sound/slip_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr uint64_t SAMPLES = 64;
constexpr uint32_t RATE = 48000;
constexpr int64_t PERIOD_NS = SAMPLES * 1'000'000'000 / RATE;
constexpr int64_t MS = 1'000'000;
constexpr int CALLBACKS = 7500;  // 10 s
constexpr int LATE_AT = 3000;    // 4 s in

// How many slips the watch finds over 10 s of callbacks at the times `at` gives.
int slips(const std::function<int64_t(int)>& at) {
    sound::SlipWatch watch(SAMPLES, RATE);
    int found = 0;
    for (int k = 0; k < CALLBACKS; ++k) found += watch.check(at(k), k * SAMPLES) ? 1 : 0;
    return found;
}

TEST(SlipWatch, FindsAStreamThatWentOnLaterAndNothingElse) {
    const struct {
        const char* what;
        std::function<int64_t(int)> at;
        int expected;
    } cases[] = {
        {"on time", [](int k) { return k * PERIOD_NS; }, 0},
        {"jitter of 0.3 ms", [](int k) { return k * PERIOD_NS + (k * 7919 % 300) * 1000; }, 0},
        {"one callback 5 ms late, then catching up",
         [](int k) {
             if (k < LATE_AT) return k * PERIOD_NS;
             return std::max(k * PERIOD_NS, LATE_AT * PERIOD_NS + 5 * MS + (k - LATE_AT) * 10'000);
         },
         0},
        {"a device clock 100 ppm slow", [](int k) { return k * PERIOD_NS * 10'001 / 10'000; }, 0},
        {"on 3 ms later from a gap",
         [](int k) { return k * PERIOD_NS + (k >= LATE_AT ? 3 * MS : 0); }, 1},
        {"on 1.5 ms later twice",
         [](int k) {
             const int64_t gap_ns = 3 * MS / 2;
             return k * PERIOD_NS + (k >= LATE_AT ? gap_ns : 0) + (k >= 2 * LATE_AT ? gap_ns : 0);
         },
         2},
        {"a lead that wanders by less than a buffer",
         [](int k) { return k * PERIOD_NS + (k / 400 % 2) * MS; }, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slips(c.at), c.expected) << c.what;
    }
}

TEST(SlipWatch, TheFirstHalfSecondFillsTheBuffer) {
    // The device takes a buffer's worth at once, then one callback a period.
    EXPECT_EQ(slips([](int k) { return k < 16 ? 0 : (k - 16) * PERIOD_NS + 16 * PERIOD_NS; }), 0);
    EXPECT_EQ(slips([](int k) { return k < 16 ? k * 1000 : (k - 16) * PERIOD_NS; }), 0);
}

}  // namespace
