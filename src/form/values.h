// Setup's copy of the engine's settings, their mapping to item values, and the value texts.
#pragma once

#include <cstdint>

#include "form/form_items.h"

extern int16_t key_interface;
extern int16_t key_count;
extern int16_t code_pacing;
extern int16_t wpm;
extern int16_t tone_hz;
extern int16_t letter_timeout;  // half dots
extern int16_t space_timeout;   // half dots
extern int16_t help_on;
extern int16_t macro_limit;  // 16-byte paragraphs

extern int16_t saved_values[ITEM_COUNT];
extern const char* const yes_no_texts[2];

constexpr int16_t YES = -1;
constexpr int16_t NO = -2;

void format_whole_value(int16_t i, int16_t value);
void format_halves_value(int16_t i, int16_t halves);
void update_value_text(int16_t i, int16_t n);
void values_to_settings();
void update_pacing_prompt();
void begin_form_values();
void commit_value(int16_t i, int16_t value);
void restore_item(int16_t i);
void restore_key_map(int16_t count, int16_t interface);
// Item 12's value, whole Kb rounded to the nearest, of a macro limit in paragraphs.
int16_t macro_limit_kb(int16_t paragraphs);
// Positions 8..10 of item 7's value text from its value.
void write_pacing_yes_no();

// The built-in settings, as the program is loaded.
void reset_settings();
