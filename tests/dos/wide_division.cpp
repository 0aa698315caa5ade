// A 64-bit division: libgcc would do it, and no libgcc is linked.
#include "app/entry.h"
#include "platform/machine.h"

namespace {
volatile uint64_t ticks = 0x123456789ULL;
}

void loaded_program_entry(int argc, char**) {
    machine::exit_process(static_cast<uint8_t>(ticks / static_cast<uint64_t>(argc)));
}
