// Loading a .COM as DOS loads one: the program segment prefix, then the file at PSP:0100.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/com_file.h"
#include "pcmodel/memory.h"

namespace cpu {

// Clear of the engine (0A00), the vector table, the BIOS data and video memory.
constexpr uint16_t PSP_SEGMENT = 0x1000;
// The first segment past the program's memory, as DOS writes it at PSP:0002: all of
// conventional memory.
constexpr uint16_t MEMORY_TOP = 0xA000;
constexpr uint16_t COMMAND_TAIL = 0x0080;
constexpr size_t COMMAND_TAIL_MAX = 126;  // characters before the closing carriage return

// The command tail as a command interpreter builds it: each argument after a blank. False
// with a message when it is longer than DOS can pass.
bool command_tail(const std::vector<std::string>& arguments, std::string& tail, std::string& error);

// Writes the PSP (int 20h at 0000, the memory top, no environment, the int 21h far-call
// entry at 0050, blank FCBs, the command tail) and the file behind it, and the zero word on
// top of the stack that a near return to PSP:0000 takes.
bool load_com(pcmodel::Memory& memory, const ComFile& com,
              const std::vector<std::string>& arguments, std::string& error);

}  // namespace cpu
