// In-place editors of the form's items: numbers, names and Yes/No.
#pragma once

#include <cstdint>

void edit_wpm(int16_t key);
void edit_tone(int16_t key);
void edit_letter_timeout(int16_t key);
void edit_space_timeout(int16_t key);
void toggle_pacing(int16_t key);
void toggle_help(int16_t key);
void edit_directory(int16_t key);
void edit_program_name(int16_t key);
void edit_macro_name(int16_t key);
