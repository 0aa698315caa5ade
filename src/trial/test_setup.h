// "Test this setup": keying with the settings in force while the live pattern shows.
#pragma once

#include <cstdint>

void action_test(int16_t key);
// Runs the test screen on the item's row until Esc.
void test_setup(int16_t item);

// Cells that render_pattern writes; it adds no NUL.
constexpr uint16_t PATTERN_CELLS = 7;
// The low byte of a MorseCode as dots (249) and dashes, right-aligned behind blanks.
void render_pattern(uint16_t code, char* out);
