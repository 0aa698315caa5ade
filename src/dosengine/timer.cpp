// The timer handler: PIT channel 0 runs at about 1 kHz while the engine is loaded; every tick
// moves the clock, the speaker, the switches and the engine on, and the BIOS's own handler
// still gets its 18.2 ticks a second, also across a tick at another program's rate.
#include "dosengine/timer.h"

#include "dosengine/io.h"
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

// The PIT clocks this tick took. Channel 0 counts down from the divisor, so right after its
// interrupt it reads just under the divisor it runs at: more than the engine's, and another
// program has set its own rate (a game that ends sets the BIOS's 65536, 18.2 Hz). Then the
// tick took about what the counter reads, and the engine's rate goes back.
uint16_t tick_clocks() {
    io::out8(ports::pit_mode, ports::pit_channel0_latch);
    const uint8_t low = io::in8(ports::pit_channel0);
    const auto count = static_cast<uint16_t>(low | io::in8(ports::pit_channel0) << 8);
    if (count <= timer::DIVISOR) return timer::DIVISOR;
    io::out8(ports::pit_mode, ports::pit_channel0_rate);
    io::out8(ports::pit_channel0, static_cast<uint8_t>(timer::DIVISOR));
    io::out8(ports::pit_channel0, static_cast<uint8_t>(timer::DIVISOR >> 8));
    return count;
}

}  // namespace

keyer::Micros resident::now() {
    return clock_us;
}

extern "C" uint8_t tpk_timer() {
    const uint16_t clocks = tick_clocks();
    keyer::Micros now = clock_us;
    // In whole ticks: what a tick at another rate takes beyond them (under 1 ms, once) is
    // not worth keeping.
    for (uint16_t left = clocks; left >= timer::DIVISOR; left -= timer::DIVISOR) {
        now += TICK_US;
        clock_rest += TICK_REST;
        if (clock_rest >= ports::pit_hz) {
            clock_rest -= ports::pit_hz;
            ++now;
        }
    }
    clock_us = now;
    speaker::update(now);
    if (!resident::busy) {
        switches::poll(now);
        resident::engine().tick();
    }
    const uint16_t before = bios_share;
    bios_share = static_cast<uint16_t>(bios_share + clocks);
    if (bios_share < before) return 1;  // the BIOS's handler ends the interrupt
    io::out8(ports::pic_command, ports::end_of_interrupt);
    return 0;
}
