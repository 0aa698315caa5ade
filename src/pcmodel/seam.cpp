// The machine seam of the host build, carried out by the PC model the program runs on.
#include "pcmodel/pc.h"
#include "platform/machine.h"

namespace machine {
namespace {
pcmodel::Pc& pc() { return *pcmodel::Pc::current(); }
}  // namespace

void bios_interrupt(uint8_t vector, Registers& regs) {
    pc().interrupt(vector, regs);
    // A front end asks to stop only while the program waits for a key.
    if (pc().stop_requested()) pc().stop_program();
}

uint8_t peek_byte(uint16_t segment, uint16_t offset) { return pc().peek_byte(segment, offset); }
uint16_t peek_word(uint16_t segment, uint16_t offset) { return pc().peek_word(segment, offset); }
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    pc().poke_byte(segment, offset, value);
}
void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    pc().poke_word(segment, offset, value);
}
uint8_t port_in(uint16_t port) { return pc().port_in(port); }
void disable_interrupts() { pc().set_interrupts(false); }
void enable_interrupts() { pc().set_interrupts(true); }
void far_call(FarAddress target, Registers& regs) { pc().far_call(target, regs); }
void exit_process(uint8_t status) { pc().exit_program(status); }
uint16_t code_segment() { return pcmodel::CODE_SEGMENT; }
uint16_t data_segment() { return pcmodel::DATA_SEGMENT; }
FarAddress far_return_stub() { return {pcmodel::CODE_SEGMENT, pcmodel::FAR_RETURN_OFFSET}; }
uint8_t* shared_data() { return pc().shared_data(); }

uint16_t near_offset(const void* p) {
    const auto* base = pc().memory().pointer(pcmodel::DATA_SEGMENT, 0);
    return static_cast<uint16_t>(static_cast<const uint8_t*>(p) - base);
}

}  // namespace machine
