// The keyboard: make and break codes from port 60h for the engine, and the BIOS buffer the
// decoded characters go into.
#pragma once

#include <stdint.h>

#include "keyer/clock.h"

namespace keyboard {

// Into the BIOS keyboard buffer as if typed; dropped with the error tone when the buffer is
// full, as the BIOS beeps for a key it drops.
void type(uint16_t key_word);

// On a tick while the gate is not busy: the strokes held back while it was, and the let-go of
// a key whose release went elsewhere. False while a keyboard handler is in service, which may
// be the BIOS's between its read and its store of the buffer tail: the engine then waits
// for the next tick, as what it types could be lost.
bool poll(keyer::Micros now);

}  // namespace keyboard
