// PIT channel 0 at the engine's rate.
#pragma once

#include <stdint.h>

namespace timer {

// 1193182 Hz / 1193: a tick every 999.85 us.
constexpr uint16_t DIVISOR = 1193;

}  // namespace timer
