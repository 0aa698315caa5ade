// Where the engine's host lives: the clock it keeps time by, the memory its calls reach, the
// keyboard buffer it types into and the wait of a key capture. In the PC model that is the
// PC itself; the engine's own program on Linux is a home of its own.
#pragma once

#include <cstdint>

#include "pcmodel/pc.h"

namespace enginehost {

class Home {
  public:
    // Nanoseconds on the home's clock, which only moves on.
    virtual uint64_t now_ns() const = 0;
    virtual uint8_t peek(uint16_t segment, uint16_t offset) = 0;
    virtual void poke(uint16_t segment, uint16_t offset, uint8_t value) = 0;
    // Into the keyboard buffer of the program the engine types for.
    virtual void type_key(uint16_t key_word) = 0;
    // A key capture waits for input until `until_ns`; false: give up now.
    virtual bool wait_for_input(uint64_t until_ns) = 0;

  protected:
    ~Home() = default;
};

// The PC model's memory, clock and keyboard buffer.
class PcHome final : public Home {
  public:
    explicit PcHome(pcmodel::Pc& pc) : pc_(pc) {}
    uint64_t now_ns() const override { return pc_.now_ns(); }
    uint8_t peek(uint16_t segment, uint16_t offset) override {
        return pc_.memory().read8(segment, offset);
    }
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override {
        pc_.memory().write8(segment, offset, value);
    }
    void type_key(uint16_t key_word) override { pc_.push_key(key_word); }
    bool wait_for_input(uint64_t until_ns) override {
        if (pc_.stop_requested()) return false;
        pc_.wait_for_input(until_ns);
        return !pc_.stop_requested();
    }
    pcmodel::Pc& pc() { return pc_; }

  private:
    pcmodel::Pc& pc_;
};

}  // namespace enginehost
