// Drawing the setup form: backdrop, shadow, title with the engine's version, separators and
// each item in its normal or selected look; the prompt line of dialogs; the key wait during
// which the Auto-SPACE label blinks.
#pragma once

#include <cstdint>

void draw_screen();
void draw_form();
void mark_variant_name(char* text);
void draw_item(int16_t i);
void draw_selected_item();
uint16_t show_prompt_line(const char* text);
void set_edit_offset(int16_t i, const char* text);
uint16_t wait_key_with_status();
// Redraws item i in the look it has now: selected when it is current_item.
void redraw_item(int16_t i);

// The title as the program is loaded.
void reset_title();
