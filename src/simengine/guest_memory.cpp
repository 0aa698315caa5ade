/*
 * Moves zero-terminated texts between host strings and the memory image a byte at a time, with
 * offsets that wrap within 16 bits.
 */
#include "simengine/guest_memory.h"

namespace simengine {

std::optional<std::string> GuestMemory::text(uint16_t offset, size_t limit) const {
    std::string out;
    for (size_t i = 0; i < limit; ++i) {
        const uint8_t ch = byte(static_cast<uint16_t>(offset + i));
        if (ch == 0) return out;
        out += static_cast<char>(ch);
    }
    return std::nullopt;
}

void GuestMemory::set_text(uint16_t offset, std::string_view text, size_t buffer_bytes) {
    for (size_t i = 0; i < buffer_bytes; ++i) {
        // Past the end of the text ch is 0, which ends the copy; a zero inside the text ends it
        // early too.
        const uint8_t ch = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
        set_byte(static_cast<uint16_t>(offset + i), ch);
        if (ch == 0) return;
    }
}

}  // namespace simengine
