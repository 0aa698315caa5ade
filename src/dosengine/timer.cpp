// The timer handler: PIT channel 0 runs at about 1 kHz while the engine is loaded; every tick
// moves the clock, the speaker, the switches and the engine on, and the BIOS's own handler
// still gets its 18.2 ticks a second, also across a tick at another program's rate.
#include "dosengine/timer.h"

#include "dosengine/io.h"
#include "dosengine/keyboard.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"
#include "dosengine/speaker.h"
#include "dosengine/switches.h"

extern "C" void tpk_timer_entry();

namespace {

// Whole microseconds, and the rest in millionths of a PIT clock (pit_hz of them make a
// microsecond), so the clock keeps emulated time exactly over hours and at any rate.
volatile keyer::Micros clock_us = 0;
uint32_t clock_rest = 0;
uint16_t bios_share = 0;  // PIT clocks toward the BIOS's tick of 65536

// The clock moved on by `clocks`: the product and the division take 64 bits, one
// instruction each on the CPU, where g++ would want libgcc.
keyer::Micros advance(uint16_t clocks) {
    uint32_t us, rest;
    asm("mull %2\n\taddl %3, %%eax\n\tadcl $0, %%edx\n\tdivl %4"
        : "=&a"(us), "=&d"(rest)
        : "r"(1'000'000u), "rm"(clock_rest), "r"(ports::pit_hz), "0"(uint32_t{clocks})
        : "cc");
    clock_rest = rest;
    const keyer::Micros now = clock_us + us;
    clock_us = now;
    return now;
}

// The PIT clocks this tick took. Channel 0 counts down from the divisor, so right after its
// interrupt it reads just under the divisor it runs at: more than the engine's, and another
// program has set its own rate (a game that ends sets the BIOS's 65536, 18.2 Hz). Then the
// tick took about what the counter reads, and the engine's rate goes back, unless INT 8 is
// not the engine's: the program over it, a game still running, may want its rate.
uint16_t tick_clocks() {
    io::out8(ports::pit_mode, ports::pit_channel0_latch);
    const uint8_t low = io::in8(ports::pit_channel0);
    const auto count = static_cast<uint16_t>(low | io::in8(ports::pit_channel0) << 8);
    if (count <= timer::DIVISOR) return timer::DIVISOR;
    const uint32_t ours = static_cast<uint32_t>(io::own_segment()) << 16 |
                          static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&tpk_timer_entry));
    if (io::peek32(0, vectors::timer * 4) != ours) return count;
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
    const keyer::Micros now = advance(clocks);
    speaker::update(now);
    if (!resident::busy && keyboard::poll(now)) {
        switches::poll(now);
        resident::engine().tick();
    }
    const uint16_t before = bios_share;
    bios_share = static_cast<uint16_t>(bios_share + clocks);
    if (bios_share < before) return 1;  // the BIOS's handler ends the interrupt
    io::out8(ports::pic_command, ports::end_of_interrupt);
    return 0;
}
