// The one seam between the setup program and the machine it runs on.
//
// The program reaches BIOS services, memory outside its own data, I/O ports, the interrupt
// flag, far code and the process exit only through these functions. The host build implements
// them on the PC model (src/pcmodel); the DOS build (src/dos) with real-mode instructions.
//
// The contract both keep:
// - Every call of a seam function is one operation of the machine: the program's path makes
//   the same calls, in the same order, on either side. The DOS build keeps each operation
//   that a host charges (BIOS calls, peeks and pokes, port reads, far calls) in one
//   out-of-line function, listed in the seam directory at the start of TPKSETUP.COM, so that
//   a host running the .COM on an emulated CPU can charge it there. disable_interrupts and
//   enable_interrupts are a bare cli and sti, inlined where they are called and in no
//   directory: such a host sees them in the interrupt flag at the next port read. At 0100 a
//   near jump (E9) over the directory; at 0103 "SEAM", version 1, a count N and N 16-bit offsets:
//   bios_interrupt, peek_byte, peek_word, poke_byte, poke_word, port_in, far_call, the
//   far-return stub, the shared data block and the far pointer far_call calls through
//   (src/dos/start.S).
// - far_call is a compiler memory barrier: the callee reads and writes the shared data block
//   behind the compiler's back.
// - All of the program's data lies in its one data segment. In the DOS build's tiny model
//   code, data and stack share that segment, and near_offset is a pointer's low 16 bits.
// - The DOS start-up upholds what the compiler relies on: DS = ES = SS, the direction flag
//   clear, and the upper halves of ESP and EBP zero. Seam functions that change ES or the
//   direction flag put them back before they return; far_call clears the direction flag
//   again after the far code, which may leave it set.
#pragma once

#include <cstdint>

namespace machine {

// Register image of a BIOS interrupt or a far call.
struct Registers {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t flags;
};

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};

void bios_interrupt(uint8_t vector, Registers& regs);

uint8_t peek_byte(uint16_t segment, uint16_t offset);
uint16_t peek_word(uint16_t segment, uint16_t offset);
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value);
void poke_word(uint16_t segment, uint16_t offset, uint16_t value);

uint8_t port_in(uint16_t port);

void disable_interrupts();
void enable_interrupts();

// Transfers control to far code with the register image; the callee answers in it.
void far_call(FarAddress target, Registers& regs);

[[noreturn]] void exit_process(uint8_t status);

uint16_t code_segment();
uint16_t data_segment();

// A far-return instruction inside the program's code: a call there comes straight back.
FarAddress far_return_stub();

// Buffers that outside code (the engine) reads and writes by their offset in the program's
// data segment live in this block of SHARED_DATA_SIZE bytes, aligned for 16-bit words.
constexpr uint16_t SHARED_DATA_SIZE = 1024;
uint8_t* shared_data();
uint16_t near_offset(const void* p);

}  // namespace machine
