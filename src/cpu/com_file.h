// A DOS .COM file of the setup program and the seam directory it carries behind its first
// jump: where its seam functions, far-return stub and shared data block lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cpu {

constexpr uint16_t COM_ORIGIN = 0x0100;
// 64 KiB less the PSP and the stack's first word.
constexpr size_t COM_MAX_BYTES = 0x10000 - COM_ORIGIN - 2;

// Offsets in the program's segment, in the directory's order; engine_gate is 0 when the
// build names none.
struct SeamDirectory {
    uint16_t bios_interrupt;
    uint16_t peek_byte;
    uint16_t peek_word;
    uint16_t poke_byte;
    uint16_t poke_word;
    uint16_t port_in;
    uint16_t far_call;
    uint16_t far_return_stub;
    uint16_t shared_data;
    uint16_t engine_gate;
};

struct ComFile {
    std::vector<uint8_t> bytes;
    SeamDirectory seam;
};

// False with a message for bytes that are no .COM of the setup program: empty, too big, or
// without a seam directory whose entries lie inside the program.
bool parse_com(std::vector<uint8_t> bytes, ComFile& com, std::string& error);
// The same for a file; the message names it.
bool read_com_file(const std::string& path, ComFile& com, std::string& error);

}  // namespace cpu
