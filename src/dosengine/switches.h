// The switch interfaces: the game port's buttons, the modem status lines of COM1..COM4 and
// the status lines of LPT1..LPT4, read on every tick and told to the engine as they change.
#pragma once

#include <stdint.h>

#include "keyer/clock.h"

namespace switches {

// The closed switches of an interface (settings' numbering) as KeyMap mask bits.
uint8_t closed_on(uint8_t key_interface);
// Reads the engine's interface and tells the engine what opened or closed.
void poll(keyer::Micros now);

}  // namespace switches
