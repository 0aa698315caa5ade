/*
 * Polls and reads keys through interrupt 0x16; the blocking reads spin on peek_key, which leaves a
 * key queued, before the call that removes it.
 */
#include "screen/keyboard.h"

#include "platform/machine.h"

uint16_t peek_key() {
    machine::enable_interrupts();
    machine::Registers r{0x0100, 0, 0, 0, 0};
    machine::bios_interrupt(0x16, r);
    if (r.flags & machine::FLAG_ZERO) return 0;
    return r.ax == 0 ? 1 : r.ax;  // a waiting key never reads as no key
}

uint16_t read_key() {
    while (peek_key() == 0) {
    }
    machine::Registers r{0x0000, 0, 0, 0, 0};
    machine::bios_interrupt(0x16, r);
    return r.ax;
}

uint16_t get_key() {
    while (peek_key() == 0) {
    }
    const uint16_t key = read_key();
    uint16_t ch = key & 0xFF;
    if (ch == 0) return key;
    // Clearing bit 0x20 folds lower case to upper: 'a' (0x61) becomes 'A' (0x41).
    if (ch >= 'a' && ch <= 'z') ch &= static_cast<uint16_t>(~0x20);
    return ch;
}

void flush_keys() {
    while (peek_key() != 0) read_key();
}
