// What stays in memory: the engine, its host on the PC, and the state the interrupt handlers
// share. The loader (loader.cpp) sets it up once; afterwards only the gate and the handlers
// reach it, one at a time, with interrupts off.
#pragma once

#include <stdint.h>

#include "keyer/engine.h"

namespace resident {

keyer::Engine& engine();

// Emulated microseconds since the engine was loaded, advanced by the timer handler.
keyer::Micros now();

// True while the gate runs an operation (and is not waiting for a key): the handlers then
// leave the engine alone and only keep time and sound.
extern volatile bool busy;

// The settings file, "D:\DIR\TPK.CFG": set by the loader, written by ENG_SAVE.
constexpr uint16_t PATH_BYTES = 80;
extern char settings_path[PATH_BYTES];

// Builds the engine in its place, on the engine's segment.
void construct(uint16_t segment);

}  // namespace resident

// The handlers' C++ parts, called from entry.S: nonzero to go on to the previous handler.
extern "C" {
uint32_t tpk_gate();
uint8_t tpk_timer();
uint8_t tpk_keyboard();
// From inside the gate: lets the interrupts in, on the gate's caller's stack; `wait` sleeps
// until one has come.
void tpk_let_in(bool wait);
extern uint16_t tpk_gate_words[4];
extern uint32_t tpk_previous_timer;
extern uint32_t tpk_previous_keyboard;
extern uint32_t tpk_previous_multiplex;
extern uint8_t tpk_multiplex_id;
}
