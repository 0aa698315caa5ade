/*
 * Reads a program file into memory and accepts it only if the directory behind its first jump is
 * usable. The file reader collects the bytes and hands them to the parser, which checks size,
 * signature, version and entry count before it decodes the entries and tests their ranges. Both
 * report failure as false plus a message, to which the reader adds the path.
 */
#include "cpu/com_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/machine.h"

namespace cpu {
namespace {

constexpr uint8_t NEAR_JUMP = 0xE9;
constexpr char MAGIC[4] = {'S', 'E', 'A', 'M'};
constexpr uint8_t VERSION = 1;
constexpr size_t MAGIC_AT = 3;
constexpr size_t VERSION_AT = 7;
constexpr size_t COUNT_AT = 8;
constexpr size_t ENTRIES_AT = 9;
// Ten words at present, so the shortest file that passes has 9 + 2 * 10 = 29 bytes. A field added
// to SeamDirectory raises this count, and files listing fewer entries are then refused.
constexpr size_t ENTRIES = sizeof(SeamDirectory) / sizeof(uint16_t);

// Low byte first: 34 12 gives 0x1234. The caller makes sure that at + 1 lies inside the bytes.
uint16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

bool parse_com(std::vector<uint8_t> bytes, ComFile& com, std::string& error) {
    if (bytes.empty()) {
        error = "empty file";
        return false;
    }
    if (bytes.size() > COM_MAX_BYTES) {
        error = "more than the " + std::to_string(COM_MAX_BYTES) + " bytes a .COM can hold";
        return false;
    }
    // The length test must come first: it covers every fixed header byte read from here on.
    if (bytes.size() < ENTRIES_AT || bytes[0] != NEAR_JUMP ||
        std::memcmp(&bytes[MAGIC_AT], MAGIC, sizeof MAGIC) != 0) {
        error = "no seam directory (a near jump, then \"SEAM\", at the start)";
        return false;
    }
    if (bytes[VERSION_AT] != VERSION) {
        error = "seam directory of version " + std::to_string(bytes[VERSION_AT]) + ", not 1";
        return false;
    }
    const size_t count = bytes[COUNT_AT];
    if (count < ENTRIES) {
        error = "seam directory with " + std::to_string(count) + " entries, not " +
                std::to_string(ENTRIES);
        return false;
    }
    // A count above ENTRIES is accepted, but the file must hold all the entries it announces; the
    // extra ones are not decoded.
    if (bytes.size() < ENTRIES_AT + 2 * count) {
        error = "seam directory cut short by the end of the file";
        return false;
    }
    uint16_t entries[ENTRIES];
    for (size_t i = 0; i < ENTRIES; ++i) entries[i] = word_at(bytes, ENTRIES_AT + 2 * i);
    // The copy relies on the fields standing in the file's order. com.seam is filled before the
    // range checks, com.bytes only after them.
    std::memcpy(&com.seam, entries, sizeof entries);

    // Entries are segment offsets, so a 29-byte file ends at 0x11D and 0x11C is the last one
    // accepted.
    const size_t end = COM_ORIGIN + bytes.size();
    const uint16_t code[] = {com.seam.bios_interrupt, com.seam.peek_byte,      com.seam.peek_word,
                             com.seam.poke_byte,      com.seam.poke_word,      com.seam.port_in,
                             com.seam.far_call,       com.seam.far_return_stub};
    for (uint16_t at : code) {
        if (at < COM_ORIGIN || at >= end) {
            error = "seam directory entry outside the program";
            return false;
        }
    }
    // Data lies in the same segment, past the file where it is .bss.
    if (com.seam.shared_data < COM_ORIGIN ||
        com.seam.shared_data + size_t{machine::SHARED_DATA_SIZE} > 0x10000) {
        error = "seam directory: shared data block outside the program";
        return false;
    }
    com.bytes = std::move(bytes);
    return true;
}

bool read_com_file(const std::string& path, ComFile& com, std::string& error) {
    // Opening a directory for reading can succeed on Linux, so it is told apart here. If stat
    // fails, open below reports the reason.
    if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = path + ": is a directory";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    bool read_failed = false;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            read_failed = got < 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > COM_MAX_BYTES) break;  // enough to refuse it
    }
    ::close(fd);
    if (read_failed) {
        error = path + ": cannot be read";
        return false;
    }
    if (!parse_com(std::move(bytes), com, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace cpu
