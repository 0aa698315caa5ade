/*
 * Fills the 64 KiB segment that a .COM starts in. load_com builds the command tail first, so
 * arguments that do not fit leave memory untouched; then it clears the segment and writes the
 * prefix, the file and the stack word over the zeros.
 */
#include "cpu/psp.h"

namespace cpu {
namespace {

constexpr uint16_t TERMINATE_CALL = 0x0000;
constexpr uint16_t TOP_OF_MEMORY = 0x0002;
constexpr uint16_t ENVIRONMENT = 0x002C;
constexpr uint16_t DOS_CALL = 0x0050;
constexpr uint16_t FCB1 = 0x005C;
constexpr uint16_t FCB2 = 0x006C;
constexpr uint8_t INT = 0xCD;
constexpr uint8_t FAR_RETURN = 0xCB;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;

void blank_fcb(pcmodel::Memory& m, uint16_t at) {
    m.write8(PSP_SEGMENT, at, 0);  // the default drive
    for (uint16_t i = 1; i <= 11; ++i) m.write8(PSP_SEGMENT, static_cast<uint16_t>(at + i), ' ');
}

}  // namespace

// The arguments A and /B give a tail of five characters, with the leading blank counted; no
// arguments give an empty tail.
bool command_tail(const std::vector<std::string>& arguments, std::string& tail,
                  std::string& error) {
    tail.clear();
    for (const std::string& argument : arguments) tail += ' ' + argument;
    if (tail.size() <= COMMAND_TAIL_MAX) return true;
    error = "the arguments take " + std::to_string(tail.size()) +
            " characters; a DOS command tail holds " + std::to_string(COMMAND_TAIL_MAX);
    return false;
}

bool load_com(pcmodel::Memory& memory, const ComFile& com,
              const std::vector<std::string>& arguments, std::string& error) {
    std::string tail;
    if (!command_tail(arguments, tail, error)) return false;
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach 10000h.
    for (uint32_t at = 0; at < 0x10000; ++at)
        memory.write8(PSP_SEGMENT, static_cast<uint16_t>(at), 0);

    memory.write8(PSP_SEGMENT, TERMINATE_CALL, INT);
    memory.write8(PSP_SEGMENT, TERMINATE_CALL + 1, 0x20);
    memory.write16(PSP_SEGMENT, TOP_OF_MEMORY, MEMORY_TOP);
    memory.write16(PSP_SEGMENT, ENVIRONMENT, 0);
    memory.write8(PSP_SEGMENT, DOS_CALL, INT);
    memory.write8(PSP_SEGMENT, DOS_CALL + 1, 0x21);
    memory.write8(PSP_SEGMENT, DOS_CALL + 2, FAR_RETURN);
    blank_fcb(memory, FCB1);
    blank_fcb(memory, FCB2);
    // The length leaves out the carriage return: at 126 characters the text fills 0081 to 00FE and
    // the return takes 00FF, the last byte before the file.
    memory.write8(PSP_SEGMENT, COMMAND_TAIL, static_cast<uint8_t>(tail.size()));
    for (size_t i = 0; i < tail.size(); ++i) {
        memory.write8(PSP_SEGMENT, static_cast<uint16_t>(COMMAND_TAIL + 1 + i),
                      static_cast<uint8_t>(tail[i]));
    }
    memory.write8(PSP_SEGMENT, static_cast<uint16_t>(COMMAND_TAIL + 1 + tail.size()),
                  CARRIAGE_RETURN);

    // The size must be checked beforehand: offsets are cut to 16 bits, so a longer file would wrap
    // onto the prefix.
    for (size_t i = 0; i < com.bytes.size(); ++i) {
        memory.write8(PSP_SEGMENT, static_cast<uint16_t>(COM_ORIGIN + i), com.bytes[i]);
    }
    memory.write16(PSP_SEGMENT, 0xFFFE, 0);
    return true;
}

}  // namespace cpu
