// The machine seam of the DOS build: real-mode instructions in the tiny model.
//
// Every function here is reached from the core exactly once per seam operation and has one
// entry, so a host that runs the .COM on an emulated CPU can charge each operation at the
// entry listed in the seam directory (start.S). TPK_SEAM_FAULT builds deliberately broken
// variants that a differential test must catch: 1 drops the zero flag after int 16h, 2 reads
// one fixed port whatever port is asked for, 3 loses DX of the far call's answer.
#include "platform/machine.h"

#ifndef TPK_SEAM_FAULT
#define TPK_SEAM_FAULT 0
#endif

#define SEAM_ENTRY __attribute__((noinline, noclone))

extern "C" {
// Offset, then segment: the operand of an indirect far call.
uint16_t dos_far_target[2];
alignas(2) uint8_t dos_shared_data[machine::SHARED_DATA_SIZE];
void dos_far_return();
}

namespace machine {

// 10h and 16h as immediate ints (the services the program lives on); any other vector is
// called through the vector table as an int would be. The BIOS may change SI, DI and BP.
SEAM_ENTRY void bios_interrupt(uint8_t vector, Registers& regs) {
    uint16_t ax = regs.ax, bx = regs.bx, cx = regs.cx, dx = regs.dx;
    uint16_t si = static_cast<uint16_t>(vector * 4);
    asm volatile(
        "pushl %%ebp\n\t"
        "cmpw $0x10*4, %%si\n\t"
        "je 1f\n\t"
        "cmpw $0x16*4, %%si\n\t"
        "je 2f\n\t"
        "pushw %%es\n\t"
        "pushw $0\n\t"
        "popw %%es\n\t"
        "pushfw\n\t"
        "cli\n\t"
        "lcallw *%%es:(%%si)\n\t"
        "popw %%es\n\t"
        "jmp 3f\n"
        "1:\tint $0x10\n\t"
        "jmp 3f\n"
        "2:\tint $0x16\n"
        "3:\tpopl %%ebp\n\t"
        "pushfw\n\t"
        "popw %%si"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
        :
        : "di", "cc", "memory");
    if (TPK_SEAM_FAULT == 1 && vector == 0x16) si &= static_cast<uint16_t>(~FLAG_ZERO);
    regs = {ax, bx, cx, dx, si};
}

SEAM_ENTRY uint8_t peek_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile(
        "movw %w1, %%es\n\t"
        "movb %%es:(%w2), %0\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        : "=q"(value)
        : "r"(segment), "b"(offset));
    return value;
}

SEAM_ENTRY uint16_t peek_word(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile(
        "movw %w1, %%es\n\t"
        "movw %%es:(%w2), %0\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        : "=r"(value)
        : "r"(segment), "b"(offset));
    return value;
}

SEAM_ENTRY void poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile(
        "movw %w0, %%es\n\t"
        "movb %2, %%es:(%w1)\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        :
        : "r"(segment), "b"(offset), "q"(value)
        : "memory");
}

SEAM_ENTRY void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile(
        "movw %w0, %%es\n\t"
        "movw %w2, %%es:(%w1)\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        :
        : "r"(segment), "b"(offset), "r"(value)
        : "memory");
}

SEAM_ENTRY uint8_t port_in(uint16_t port) {
    if (TPK_SEAM_FAULT == 2) port = 0x3BA;
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "d"(port));
    return value;
}

// One instruction each, inlined where they are called: the host sees them in the interrupt
// flag that the next port read carries.
void disable_interrupts() {
    asm volatile("cli" ::: "memory");
}
void enable_interrupts() {
    asm volatile("sti" ::: "memory");
}

// The callee may change SI, DI, ES and BP and must keep DS; it answers in AX and DX. The
// direction flag is cleared for it and again behind it, whatever it left: the compiler's
// block moves count on it.
SEAM_ENTRY void far_call(FarAddress target, Registers& regs) {
    dos_far_target[0] = target.offset;
    dos_far_target[1] = target.segment;
    uint16_t ax = regs.ax, bx = regs.bx, cx = regs.cx, dx = regs.dx, flags;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%es\n\t"
        "cld\n\t"
        "lcallw *%5\n\t"
        "cld\n\t"
        "popw %%es\n\t"
        "popl %%ebp\n\t"
        "pushfw\n\t"
        "popw %w4"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=S"(flags)
        : "m"(dos_far_target)
        : "di", "cc", "memory");
    if (TPK_SEAM_FAULT == 3) dx = regs.dx;
    regs = {ax, bx, cx, dx, flags};
}

void exit_process(uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)));
    __builtin_unreachable();
}

uint16_t code_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint16_t data_segment() {
    uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

FarAddress far_return_stub() {
    return {code_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dos_far_return))};
}

uint8_t* shared_data() {
    return dos_shared_data;
}

// Tiny model: every object lies in the one segment, and its offset is the pointer itself.
uint16_t near_offset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace machine
