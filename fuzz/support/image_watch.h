// Watches the PC model's memory image between two looks: only the places the program (and
// the engine beside it) may write are allowed to change.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pcmodel/memory.h"
#include "pcmodel/pc.h"
#include "platform/machine.h"
#include "support/finding.h"

namespace fuzz {

struct Range {
    uint32_t begin;  // linear addresses, end excluded
    uint32_t end;
};

// The BIOS data area, the program's shared block in its data segment (the rest of its data
// lives in host statics) and the text video memory, in address order.
inline std::vector<Range> program_writable() {
    const uint32_t shared =
        pcmodel::Memory::linear(pcmodel::DATA_SEGMENT, pcmodel::SHARED_DATA_OFFSET);
    return {{0x00400, 0x00500}, {shared, shared + machine::SHARED_DATA_SIZE}, {0xB0000, 0xC0000}};
}

class ImageWatch {
  public:
    // `writable` in address order.
    explicit ImageWatch(std::vector<Range> writable) : writable_(std::move(writable)) {}

    void take(const pcmodel::Memory& memory) { take(memory.pointer(0, 0)); }
    void take(const uint8_t* image) { picture_.assign(image, image + pcmodel::Memory::SIZE); }

    // Compares with the last picture, then takes the new one.
    void check(const pcmodel::Memory& memory, const char* when) {
        const uint8_t* now = memory.pointer(0, 0);
        uint32_t at = 0;
        for (const Range& r : writable_) {
            compare(now, at, r.begin, when);
            at = r.end;
        }
        compare(now, at, pcmodel::Memory::SIZE, when);
        take(memory);
    }

  private:
    void compare(const uint8_t* now, uint32_t begin, uint32_t end, const char* when) {
        if (begin >= end || std::memcmp(now + begin, picture_.data() + begin, end - begin) == 0) {
            return;
        }
        uint32_t a = begin;
        while (now[a] == picture_[a]) ++a;
        FUZZ_FAIL("%s: memory at %05X changed from %02X to %02X", when, a, picture_[a], now[a]);
    }

    std::vector<Range> writable_;
    std::vector<uint8_t> picture_;
};

}  // namespace fuzz
