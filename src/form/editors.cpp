#include "form/editors.h"

// Not yet built: the editors come with in-place editing; until then the keys do nothing.
void edit_wpm(int16_t) {}
void edit_tone(int16_t) {}
void edit_letter_timeout(int16_t) {}
void edit_space_timeout(int16_t) {}
void toggle_pacing(int16_t) {}
void toggle_help(int16_t) {}
void edit_directory(int16_t) {}
void edit_program_name(int16_t) {}
void edit_macro_name(int16_t) {}
