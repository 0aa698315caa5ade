// The PC speaker through PIT channel 2, playing the engine's tones at their times: the timer
// handler moves it on every millisecond.
#pragma once

#include <stdint.h>

#include "keyer/clock.h"

namespace speaker {

// A tone from start to end; start may lie ahead. Tones come in the order they sound.
void add(keyer::Micros now, keyer::Micros start, keyer::Micros end, uint16_t hz);
// A tone from start until the next cut.
void add_held(keyer::Micros now, keyer::Micros start, uint16_t hz);
// Nothing sounds from `at` on until a new tone.
void cut(keyer::Micros now, keyer::Micros at);
// Switches the speaker to what should sound at `now`.
void update(keyer::Micros now);
// Silent, and every tone forgotten (unload).
void stop();

}  // namespace speaker
