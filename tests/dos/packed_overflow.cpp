// Data that packs to more bytes than it has: every byte value once and no runs, so the escape
// byte itself costs three. The start-up has room for a stream no longer than the data.
#include "app/entry.h"
#include "platform/machine.h"

namespace {
uint8_t table[256] = {
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define BLOCK(n) ROW(n), ROW(n + 8), ROW(n + 16), ROW(n + 24)
    BLOCK(0), BLOCK(32), BLOCK(64), BLOCK(96), BLOCK(128), BLOCK(160), BLOCK(192), BLOCK(224)};
}  // namespace

void loaded_program_entry(int argc, char**) {
    table[argc] = 0;
    machine::exit_process(table[static_cast<uint8_t>(argc + 1)]);
}
