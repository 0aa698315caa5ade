// The timer handler: PIT channel 0 runs at about 1 kHz while the engine is loaded; every tick
// moves the clock, the speaker, the switches and the engine on, and the BIOS's own handler
// still gets its 18.2 ticks a second.
#include "dosengine/timer.h"

#include "dosengine/io.h"
#include "dosengine/keyboard.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"
#include "dosengine/speaker.h"
#include "dosengine/switches.h"

namespace {

// One tick in whole microseconds and the rest in millionths of a PIT clock, so the clock
// keeps emulated time exactly over hours.
constexpr uint32_t TICK_US = 1'000'000u * timer::DIVISOR / ports::pit_hz;
constexpr uint32_t TICK_REST = 1'000'000u * timer::DIVISOR - TICK_US * ports::pit_hz;

volatile keyer::Micros clock_us = 0;
uint32_t clock_rest = 0;
uint16_t bios_share = 0;  // PIT clocks toward the BIOS's tick of 65536

}  // namespace

keyer::Micros resident::now() {
    return clock_us;
}

extern "C" uint8_t tpk_timer() {
    keyer::Micros now = clock_us + TICK_US;
    clock_rest += TICK_REST;
    if (clock_rest >= ports::pit_hz) {
        clock_rest -= ports::pit_hz;
        ++now;
    }
    clock_us = now;
    speaker::update(now);
    if (!resident::busy && keyboard::poll(now)) {
        switches::poll(now);
        resident::engine().tick();
    }
    const uint16_t before = bios_share;
    bios_share = static_cast<uint16_t>(bios_share + timer::DIVISOR);
    if (bios_share < before) return 1;  // the BIOS's handler ends the interrupt
    io::out8(ports::pic_command, ports::end_of_interrupt);
    return 0;
}
