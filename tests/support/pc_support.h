// Helpers for tests that run parts of the program on the PC model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pcmodel/pc.h"
#include "platform/bios_data.h"

namespace support {

// A front end whose hooks are set per test.
class LambdaHost : public pcmodel::Host {
  public:
    std::function<void(pcmodel::Pc&)> on_idle;
    std::function<void(pcmodel::Pc&)> on_time;

    void keyboard_idle(pcmodel::Pc& pc) override {
        if (on_idle) on_idle(pc);
    }
    void time_passed(pcmodel::Pc& pc) override {
        if (on_time) on_time(pc);
    }
};

// Types one key each time the program has found the buffer empty for `gap_polls` polls;
// with the keys used up, stops the run at the next wait instead of letting it spin.
class KeyFeeder : public pcmodel::Host {
  public:
    explicit KeyFeeder(std::vector<uint16_t> keys, int gap_polls = 10)
        : keys_(std::move(keys)), gap_polls_(gap_polls) {}
    void keyboard_idle(pcmodel::Pc& pc) override {
        if (++idle_polls_ < gap_polls_) return;
        idle_polls_ = 0;
        if (next_ == keys_.size()) {
            pc.request_stop();
            return;
        }
        pc.type_key(keys_[next_++]);
    }
    size_t typed() const { return next_; }

  private:
    std::vector<uint16_t> keys_;
    int gap_polls_;
    int idle_polls_ = 0;
    size_t next_ = 0;
};

constexpr uint16_t CANARY = 0x5A3F;  // '?' in an attribute no program code uses

// Cell (col, row) of the text memory at segment seg with `columns` columns.
inline uint16_t cell(const pcmodel::Pc& pc, uint16_t seg, int col, int row, int columns = 80) {
    return pc.memory().read16(seg, static_cast<uint16_t>((row * columns + col) * 2));
}

// Fills the 32 KiB of colour text memory (or the monochrome window) with one word.
inline void fill_text_memory(pcmodel::Pc& pc, uint16_t seg, uint16_t word) {
    for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
        pc.memory().write16(seg, static_cast<uint16_t>(offset), word);
    }
}

inline uint16_t bios_word(const pcmodel::Pc& pc, uint16_t offset) {
    return pc.memory().read16(bios_data::segment, offset);
}

inline std::string hex4(uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = digits[value & 0xF];
    return out;
}

}  // namespace support
