// The engine's own image of its settings in setup's 512-byte engine_state buffer.
//
// Little-endian, at fixed offsets: "TPKS", format word 1; key interface, key count, pacing
// and Iambic mode bytes; the six KeyMap words; wpm, tone, letter and space timeouts, help,
// macro limit and display words; then directory, program name and macro name, each a
// length byte and SNAPSHOT_TEXT bytes. The rest is zero.
#pragma once

#include <cstdint>

#include "keyer/settings.h"

namespace keyer {

constexpr uint16_t SNAPSHOT_BYTES = 512;

struct Snapshot {
    uint8_t bytes[SNAPSHOT_BYTES];
};

// Byte `at` of the snapshot of `settings`, so that it can be written out byte by byte.
uint8_t snapshot_byte(const Settings& settings, uint16_t at);
// False, and `settings` unchanged, when the bytes are no snapshot of this format.
bool read_snapshot(const Snapshot& in, Settings& settings);

}  // namespace keyer
