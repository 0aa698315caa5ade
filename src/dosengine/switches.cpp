/*
 * Turns the hardware lines of the selected key interface into switch events for the engine.
 * closed_on reads a port and evens out its polarity, so that a set bit means closed whatever the
 * interface. poll, run from the timer tick, compares that byte with the one kept from the previous
 * poll and reports only the differences.
 */
#include "dosengine/switches.h"

#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"

namespace switches {
namespace {

constexpr uint8_t SWITCH_BITS = 0xF0;
constexpr uint8_t FIRST_COM = 2;
constexpr uint8_t FIRST_LPT = 6;

uint8_t last_closed = 0;
uint8_t last_interface = keyer::KBD_INTERFACE;

// The BIOS tables hold one word per port, so index 1 lies two bytes in. A base of 0 means no such
// port, and callers must test for it before any port access.
uint16_t base_port(uint16_t table, uint8_t index) {
    return io::peek16(bios_data::segment, static_cast<uint16_t>(table + 2 * index));
}

}  // namespace

uint8_t closed_on(uint8_t key_interface) {
    if (key_interface == keyer::KBD_INTERFACE) return 0;
    if (key_interface == keyer::GAME_INTERFACE) {
        // A pressed button reads 0, hence the inversion: 0xE0 read gives 0x10 closed.
        return static_cast<uint8_t>(~io::in8(ports::game_port) & SWITCH_BITS);
    }
    if (key_interface < FIRST_LPT) {
        const uint16_t base = base_port(bios_data::com_bases, key_interface - FIRST_COM);
        if (base == 0) return 0;
        return io::in8(base + ports::uart_modem_status) & SWITCH_BITS;
    }
    const uint16_t base = base_port(bios_data::lpt_bases, key_interface - FIRST_LPT);
    if (base == 0) return 0;
    // Inputs pulled up: a switch to ground reads 0, except on busy, which reads inverted.
    const uint8_t status = io::in8(base + ports::lpt_status);
    // For example, status 0x60 gives 0x10, and 0xF0 gives 0x80.
    return static_cast<uint8_t>((~status & 0x70) | (status & 0x80));
}

void poll(keyer::Micros now) {
    keyer::Engine& engine = resident::engine();
    const uint8_t key_interface = engine.settings().key_interface;
    if (key_interface != last_interface) {
        last_interface = key_interface;
        // Starting from nothing closed makes switches already down on the new interface count as
        // changes in this same poll.
        last_closed = 0;
        if (key_interface >= FIRST_COM && key_interface < FIRST_LPT) {
            const uint16_t base = base_port(bios_data::com_bases, key_interface - FIRST_COM);
            if (base != 0) {
                const uint16_t control = base + ports::uart_modem_control;
                io::out8(control, io::in8(control) | ports::uart_dtr_rts);
            }
        }
    }
    const uint8_t closed = closed_on(key_interface);
    const uint8_t changed = closed ^ last_closed;
    last_closed = closed;
    // The bit runs 0x10, 0x20, 0x40, 0x80; the cast then drops the next shift to 0, which ends the
    // loop. With 0x10 before and 0x30 now, only 0x20 is reported, as closed.
    for (uint8_t bit = 0x10; bit != 0 && changed != 0; bit = static_cast<uint8_t>(bit << 1)) {
        if (changed & bit) engine.switch_changed(bit, (closed & bit) != 0, true, now);
    }
}

}  // namespace switches
