// The line the test screen types into: 48 characters seen through a window of 28 cells.
#pragma once

#include <cstdint>

constexpr int16_t SCRATCH_LINE_LEN = 48;
constexpr int16_t SCRATCH_WINDOW_LEN = 28;
constexpr int16_t SCRATCH_WINDOW_LAST_START = SCRATCH_LINE_LEN - SCRATCH_WINDOW_LEN;

struct ScratchLine {
    char text[SCRATCH_LINE_LEN + 1];
    int16_t window_start;  // 0..SCRATCH_WINDOW_LAST_START
    int16_t cursor;        // column within the window, 0..SCRATCH_WINDOW_LEN - 1 between keys
};

void clear_scratch_line(ScratchLine& line);
// Acts on a whole BIOS key word, then keeps the cursor inside the window.
void scratch_line_key(ScratchLine& line, uint16_t key);
// The characters of the window and a NUL, into out (SCRATCH_WINDOW_LEN + 1 bytes).
void scratch_window(const ScratchLine& line, char* out);
