// The keyer's time: a 32-bit count of microseconds that may wrap (every 71 minutes), so a
// 16-bit DOS engine keeps it in one double word and needs no 64-bit arithmetic. Only
// differences are ever compared, and no interval the keyer waits for comes near half the
// range. A microsecond divides every length the engine keys at a whole-numbered speed to well
// under a sample of 48 kHz sound.
#pragma once

#include <cstdint>

namespace keyer {

using Micros = uint32_t;

// `at` has come by `now`.
constexpr bool reached(Micros now, Micros at) {
    return static_cast<int32_t>(now - at) >= 0;
}
// The later and the earlier of two moments less than half the range apart.
constexpr Micros later(Micros a, Micros b) {
    return reached(a, b) ? a : b;
}
constexpr Micros earlier(Micros a, Micros b) {
    return reached(a, b) ? b : a;
}

// Element timing: a dot lasts 1200 / wpm ms, a dash three dots.
constexpr uint32_t DASH_DOTS = 3;
constexpr Micros dot_us(uint16_t wpm) {
    return 1'200'000u / (wpm == 0 ? 1u : wpm);
}

}  // namespace keyer
