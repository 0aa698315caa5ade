// The engine's own image of its settings in setup's 512-byte engine_state buffer.
//
// Little-endian, at fixed offsets: "TPKS", format word 1; key interface, key count, pacing
// bytes and a zero byte; the six KeyMap words; wpm, tone, letter and space timeouts, help,
// macro limit and display words; then directory, program name and macro name, each a
// length byte and MAX_TEXT bytes. The rest is zero.
#pragma once

#include <array>
#include <cstdint>

#include "simengine/settings.h"

namespace simengine {

constexpr size_t SNAPSHOT_BYTES = 512;
using Snapshot = std::array<uint8_t, SNAPSHOT_BYTES>;

Snapshot make_snapshot(const Settings& settings);
// False when the bytes are no snapshot of this format.
bool read_snapshot(const Snapshot& bytes, Settings& settings);

}  // namespace simengine
