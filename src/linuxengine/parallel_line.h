// A parallel port's status lines as switches (interfaces LPT1..LPT4), through ppdev: the port
// is claimed while in use and released after. Its status register is read as a PC's status
// port: SELECT, PAPER OUT and ACK at 0x10, 0x20 and 0x40 are closed when pulled low, BUSY at
// 0x80 (inverted by the port) when it reads high. ppdev has no wait for a change: the owner
// reads it as often as keying needs, and only while a program waits.
#pragma once

#include <cstdint>
#include <string>

namespace linuxengine {

class ParallelLine {
  public:
    ParallelLine() = default;
    ~ParallelLine() { close(); }
    ParallelLine(const ParallelLine&) = delete;
    ParallelLine& operator=(const ParallelLine&) = delete;

    // False with a message naming the path and what to do; `setting` holds the path (lpt1..).
    bool open(const std::string& path, const char* setting, std::string& error);
    void close();
    bool is_open() const { return fd_ >= 0; }
    // The switches closed now, as status bits; false when the port cannot be read.
    bool read(uint8_t& closed);

  private:
    int fd_ = -1;
};

// The closed switches of a status register's value.
constexpr uint8_t closed_on_status(uint8_t status) {
    return static_cast<uint8_t>((~status & 0x70) | (status & 0x80));
}

}  // namespace linuxengine
