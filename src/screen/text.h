// Small routines on NUL-terminated CP437 texts, used instead of a string library.
#pragma once

#include <cstdint>

// 1-based position of the first ch (low byte) in text; 0 when it does not occur.
uint16_t char_pos(uint16_t ch, const char* text);
// Every character moves one place left and fill goes into the last place.
void shift_left(char* text, uint16_t fill);
// ch goes into the first place and every character moves one place right; the last is lost.
void shift_right(uint16_t ch, char* text);
uint16_t text_len(const char* text);
// Copies source into destination, NUL included; returns the characters copied.
uint16_t copy_text(const char* source, char* destination);
// Writes count bytes of ch; no NUL. Returns buffer + count.
char* fill_bytes(char* buffer, uint16_t ch, uint16_t count);

constexpr uint16_t DECIMAL_RIGHT_ALIGNED = 0x0001;
// Writes value in decimal, no NUL. Right-aligned in five places: returns the first digit.
// Left-aligned: returns the address just after the last digit.
char* format_decimal(uint16_t value, char* buffer, uint16_t flags);
