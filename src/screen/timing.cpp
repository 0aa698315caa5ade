// The program's only clock: busy loops measured once against the BIOS timer tick.
#include "screen/timing.h"

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "screen/screen_state.h"

namespace {

constexpr uint16_t TENTHS_MS_PER_TICK = 549;
constexpr uint16_t TICK_WAIT_BATCHES = 4;

uint16_t tick_word() {
    return machine::peek_word(bios_data::segment, bios_data::timer_ticks);
}
// Every tick changes the low byte, midnight's too.
uint8_t tick_byte() {
    return machine::peek_byte(bios_data::segment, bios_data::timer_ticks);
}

// The loop both the calibration and the pause run, so that a pass costs the same in both:
// a counter in memory moves on every pass, and the first and second of every three passes
// compare the tick word with `tick`. Counts up to `limit` passes; with stop_on_tick it ends
// as soon as the tick word differs. Returns the passes made.
uint16_t run_passes(uint16_t limit, uint16_t tick, bool stop_on_tick) {
    volatile uint16_t counter = 0;
    for (;;) {
        for (int pass = 0; pass < 3; ++pass) {
            if (counter == limit) return counter;
            counter = static_cast<uint16_t>(counter + 1);
            if (pass < 2 && tick_word() != tick && stop_on_tick) return counter;
        }
    }
}

}  // namespace

void calibrate_delay() {
    machine::enable_interrupts();
    // The wait for the first tick reads the low byte alone, which the PC model takes as a
    // wait; the counting loop reads the word.
    const uint8_t start = tick_byte();
    uint16_t count = 0xFFFF;
    for (uint16_t batch = 0; batch < TICK_WAIT_BATCHES; ++batch) {
        bool changed = false;
        for (uint32_t poll = 0; poll < 0x10000; ++poll) {
            if (tick_byte() != start) {
                changed = true;
                break;
            }
        }
        if (changed) {
            count = run_passes(0xFFFF, tick_word(), true);
            break;
        }
    }
    screen.loops_per_ms = loops_per_ms_for(count);
}

uint16_t loops_per_ms_for(uint16_t passes_per_tick) {
    return static_cast<uint16_t>(uint32_t{passes_per_tick} * 10 / TENTHS_MS_PER_TICK);
}

uint16_t pause_ms(uint16_t n) {
    if (n == 0) return 0;
    const uint16_t tail = machine::peek_word(bios_data::segment, bios_data::keyboard_tail);
    for (;;) {
        run_passes(screen.loops_per_ms, tail, false);
        --n;
        if (n == 0) break;
        if (machine::peek_word(bios_data::segment, bios_data::keyboard_head) != tail) break;
    }
    return n;
}
