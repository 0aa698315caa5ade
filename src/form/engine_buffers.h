// The buffers setup hands to the engine by their offset in its data segment.
#pragma once

#include <cstdint>

#include "keys/key_map.h"
#include "platform/machine.h"

constexpr uint16_t ENGINE_STATE_BYTES = 512;
constexpr uint16_t ENGINE_TEXT_BYTES = 80;
constexpr uint16_t SWITCH_BUFFER_BYTES = 10;
constexpr uint16_t PATH_BYTES = 66;

struct EngineBuffers {
    KeyMap key_map;
    uint8_t engine_state[ENGINE_STATE_BYTES];
    // One byte beyond what the engine may write, always 0, so that a text the engine left
    // without its zero is never read past the buffer.
    char engine_text[ENGINE_TEXT_BYTES + 1];
    uint8_t switch_buffer[SWITCH_BUFFER_BYTES];
    char program_path[PATH_BYTES];
    char macro_path[PATH_BYTES];
};

static_assert(sizeof(EngineBuffers) <= machine::SHARED_DATA_SIZE);

inline EngineBuffers& engine_buffers() {
    return *reinterpret_cast<EngineBuffers*>(machine::shared_data());
}

// Offset of a buffer in the data segment, as the engine is given it.
inline uint16_t buffer_offset(const void* buffer) {
    return machine::near_offset(buffer);
}
