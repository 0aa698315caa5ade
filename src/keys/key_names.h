// Names of keyboard keys and switches, and the key text of an assignment.
#pragma once

#include <cstdint>

// 11 characters into out (12 bytes); 1 when every key could be named, else " Undefined "
// and 0.
uint16_t build_key_text(uint16_t count, uint16_t interface, char* out);
uint16_t keyboard_key_name(uint16_t code, char* out, uint16_t count);
uint16_t switch_key_name(uint16_t mask, char* out, uint16_t count);
uint16_t bracket_key_name(uint16_t character, char* out);
void right_align(char* text, uint16_t width);
void squeeze_blanks(char* text, uint16_t n);
