// An object that needs code to run before the program: the DOS start-up runs none.
#include "app/entry.h"
#include "platform/machine.h"

namespace {
struct ShiftState {
    ShiftState() : flags(machine::peek_byte(0x40, 0x17)) {}
    uint8_t flags;
};
ShiftState shift_state;
}  // namespace

void loaded_program_entry(int, char**) {
    machine::exit_process(shift_state.flags);
}
