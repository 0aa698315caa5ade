// A busy-wait pause whose unit, one millisecond, is calibrated once against the timer tick.
#pragma once

#include <cstdint>

void calibrate_delay();
// The passes of one millisecond, given the passes of one timer tick of 54.9 ms.
uint16_t loops_per_ms_for(uint16_t passes_per_tick);
// Waits n units; ends early when a key is taken out of a buffer that held keys at the start.
// Returns the units not waited.
uint16_t pause_ms(uint16_t n);
