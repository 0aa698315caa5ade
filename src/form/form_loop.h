// The form's main loop: one key at a time becomes a move of the selection, a step or an edit
// of the current item, an action, or an engine hotkey.
#pragma once

#include <cstdint>

void form_loop();
void move_selection(int16_t step);
void select_item(int16_t i);
void select_previous();
void switch_action_column(int16_t i);
void ignore_key(int16_t key);
