// From the machine-level start (start.S) into the program: the arguments, then its entry.
#include "app/entry.h"
#include "dos/command_tail.h"

extern "C" {
// Placed by the linker script at PSP:0080.
extern uint8_t dos_command_tail[];

[[noreturn]] void dos_main() {
    // DOS keeps the program's name only in its environment; nothing here reads argument 0.
    static char no_name[] = "";
    static char* argv[1 + MAX_TAIL_ARGUMENTS + 1];
    // The tail is split in a copy: the PSP shares its 4 KiB page with the program's first
    // code, and a CPU that translates code throws a page's translations away at a store to
    // it. Length byte, 126 characters, the return.
    static uint8_t tail[128];
    for (uint8_t i = 0; i < sizeof tail; ++i) tail[i] = dos_command_tail[i];
    argv[0] = no_name;
    const int16_t count = split_command_tail(tail, argv + 1);
    loaded_program_entry(count + 1, argv);
}
}
