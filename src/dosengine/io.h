// Ports, far memory and the interrupt flag, as single instructions. Far bytes go through FS,
// which nothing else in the engine uses, so DS, ES and SS stay the engine's own.
#pragma once

#include <stdint.h>

namespace io {

inline uint8_t in8(uint16_t port) {
    uint8_t value;
    // A port number known at compile time and below 256 can go into the instruction itself; any
    // other goes through DX.
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void out8(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline uint8_t peek8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    // FS is loaded afresh here, so nothing depends on what an earlier call left in it. BX is one
    // of the few registers a 16-bit address can use.
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline uint16_t peek16(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

// The four bytes must lie within the segment: FFFCh is the highest offset that fits.
inline uint32_t peek32(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%w2), %0"
                 : "=r"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline void poke8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%w1)"
                 :
                 : "r"(segment), "b"(offset), "q"(value)
                 : "memory");
}

inline void poke16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%w1)"
                 :
                 : "r"(segment), "b"(offset), "r"(value)
                 : "memory");
}

inline void disable() {
    // The memory clobber keeps the compiler from moving loads and stores across the cli, out of
    // the protected stretch.
    asm volatile("cli" : : : "memory");
}
// Sets the flag whatever it was before disable, so in nested pairs the inner enable already lets
// interrupts in.
inline void enable() {
    asm volatile("sti" : : : "memory");
}

inline uint16_t own_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace io
