/*
 * Cuts the DOS command tail into null-terminated words inside its own buffer: the first loop finds
 * the end, the second zeroes blanks and records word starts.
 */
#include "dos/command_tail.h"

namespace {
// The tail area ends where the program begins, at PSP:0100: 126 characters and the return.
constexpr uint8_t MOST_TAIL_CHARACTERS = 126;
constexpr uint8_t CARRIAGE_RETURN = 13;

bool is_separator(uint8_t ch) {
    return ch == ' ' || ch == '\t';
}
}  // namespace

int16_t split_command_tail(uint8_t* tail, char** args) {
    uint8_t end = tail[0] < MOST_TAIL_CHARACTERS ? tail[0] : MOST_TAIL_CHARACTERS;
    uint8_t* text = tail + 1;
    for (uint8_t i = 0; i < end; ++i) {
        if (text[i] == CARRIAGE_RETURN) end = i;
    }
    text[end] = 0;
    int16_t count = 0;
    for (uint8_t i = 0; i < end; ++i) {
        if (is_separator(text[i])) {
            text[i] = 0;
        } else if (i == 0 || text[i - 1] == 0) {
            args[count++] = reinterpret_cast<char*>(text + i);
        }
    }
    args[count] = nullptr;
    return count;
}
