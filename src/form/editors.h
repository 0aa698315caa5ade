// In-place editors of the form's items: numbers, names and Yes/No. An editor reads keys
// itself until the edit ends and leaves the key that ended it in pending_key.
#pragma once

#include <cstdint>

bool is_text_char(int16_t key);
bool is_number_char(int16_t key);
bool is_edit_key(int16_t key);
uint16_t trim_field(char* text);
int16_t parse_whole(const char* text, uint16_t n);
int16_t parse_halves(const char* text, uint16_t n);

void edit_number(int16_t i, int16_t key, int16_t width, int16_t minimum, int16_t maximum);
void edit_text(int16_t i, int16_t key);
int16_t toggle_yes_no(int16_t key);

void edit_wpm(int16_t key);
void edit_tone(int16_t key);
void edit_letter_timeout(int16_t key);
void edit_space_timeout(int16_t key);
void toggle_pacing(int16_t key);
void toggle_help(int16_t key);
void edit_directory(int16_t key);
void edit_program_name(int16_t key);
void edit_macro_name(int16_t key);
