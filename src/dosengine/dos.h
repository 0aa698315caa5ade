// Calls into DOS (INT 21h) on a register image; entry.S makes the call.
#pragma once

#include <stdint.h>

namespace dos {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
};

// The DOS functions the engine uses, by AH.
enum Function : uint8_t {
    version = 0x30,
    keep_resident = 0x31,
    create_file = 0x3C,
    open_file = 0x3D,
    close_file = 0x3E,
    read_file = 0x3F,
    write_file = 0x40,
    delete_file = 0x41,
    seek_file = 0x42,
    file_attributes = 0x43,
    ioctl = 0x44,
    free_memory = 0x49,
    resize_memory = 0x4A,
    execute = 0x4B,
    end_program = 0x4C,
    rename_file = 0x56,
};

constexpr uint16_t stdout_handle = 1;
constexpr uint16_t stderr_handle = 2;

}  // namespace dos

extern "C" uint8_t tpk_dos(dos::Registers* registers);

namespace dos {

// True when DOS answered with the carry clear.
inline bool call(Registers& r) {
    return tpk_dos(&r) == 0;
}

inline Registers with_ah(uint8_t function) {
    Registers r;
    r.ax = static_cast<uint16_t>(function << 8);
    return r;
}

}  // namespace dos
