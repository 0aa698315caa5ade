// Reading the settings from the engine, handing every committed change to it at once, and
// the closing actions "Save only", "Run" and "Quit, don't save".
#pragma once

#include <cstdint>

#include "platform/machine.h"

// The live element byte inside the engine; only the test screen reads through it.
extern machine::FarAddress element_ptr;

void init_settings();
void load_settings();
uint16_t read_switches();
uint16_t store_engine_text(char* text, int16_t i);
void refresh_switch_items();
void build_path(const char* directory, const char* name, char* out, const char* extension);

void apply_switches();
void apply_key_map();
void apply_wpm();
void apply_tone();
void apply_letter_timeout();
void apply_space_timeout();
void apply_help();
void apply_paths();
void apply_program_path();
void apply_macro_path();
void apply_macro_limit();
void apply_nothing();

void action_save_only(int16_t key);
void action_run(int16_t key);
void action_quit(int16_t key);
