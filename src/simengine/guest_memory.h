// Setup's buffers, reached as the resident engine reaches them: through the memory image at
// setup's data segment, by the 16-bit offsets passed in the argument words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pcmodel/memory.h"

namespace simengine {

class GuestMemory {
  public:
    GuestMemory(pcmodel::Memory& memory, uint16_t segment) : memory_(memory), segment_(segment) {}

    uint8_t byte(uint16_t offset) const { return memory_.read8(segment_, offset); }
    uint16_t word(uint16_t offset) const { return memory_.read16(segment_, offset); }
    void set_byte(uint16_t offset, uint8_t v) { memory_.write8(segment_, offset, v); }
    void set_word(uint16_t offset, uint16_t v) { memory_.write16(segment_, offset, v); }

    // The text up to its zero; nothing when no zero comes within `limit` bytes.
    std::optional<std::string> text(uint16_t offset, size_t limit) const;
    // The text and its zero, cut to `buffer_bytes`: a text that does not fit goes without
    // its zero, as a careless engine would leave it.
    void set_text(uint16_t offset, std::string_view text, size_t buffer_bytes);

  private:
    pcmodel::Memory& memory_;
    uint16_t segment_;
};

}  // namespace simengine
