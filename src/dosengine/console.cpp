/*
 * Prints text and decimal numbers on DOS handle 1; the length is worked out first, since the write
 * call takes a byte count and not a terminator.
 */
#include "dosengine/console.h"

#include "dosengine/dos.h"
#include "dosengine/transient.h"

namespace console {
namespace {

LOADER_DATA const char NEWLINE[] = "\r\n";

LOADER void write(const char* text, uint16_t bytes) {
    dos::Registers r = dos::with_ah(dos::write_file);
    r.bx = dos::stdout_handle;
    r.cx = bytes;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text));
    dos::call(r);
}

}  // namespace

LOADER void print(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    write(text, n);
}

LOADER void print_line(const char* text) {
    print(text);
    print(NEWLINE);
}

LOADER void print_number(uint32_t value) {
    char digits[11];
    // Digits come lowest first, so they fill the array from its end: 305 stores 5, 0, 3, and zero
    // still gives one digit.
    uint8_t n = sizeof digits;
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write(digits + n, static_cast<uint16_t>(sizeof digits - n));
}

}  // namespace console
