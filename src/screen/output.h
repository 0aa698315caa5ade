// Text output straight into video memory at (text_col, text_row) with text_attr, and the
// BIOS cursor.
#pragma once

#include <cstdint>

// Styles start above 255 so that a smaller value can be a character that draws the whole box.
constexpr uint16_t BOX_SINGLE = 256;
constexpr uint16_t BOX_DOUBLE = 257;
constexpr uint16_t BOX_HALF_INNER = 258;
constexpr uint16_t BOX_HALF_OUTER = 259;
constexpr uint16_t BOX_HALF_LOW = 260;
constexpr uint16_t BOX_HALF_HIGH = 261;

void put_string(const char* text);
void put_char(uint16_t ch);
void fill_right(uint16_t ch, uint16_t count);
void fill_down(uint16_t ch, uint16_t count);
// Recolours cells from the text position onwards and leaves that position unmoved.
void paint_attr(uint16_t count);
// All four bounds are inclusive, so left equal to right clears one column.
void clear_rect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
void draw_box(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t style,
              uint16_t attr);
void put_field(uint16_t col, const char* text, uint16_t offset);
void tty_char(uint16_t ch);
void hide_cursor();
void set_cursor(uint16_t col, uint16_t row);
void set_cursor_shape(uint16_t shape);
