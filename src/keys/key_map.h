// The key assignment: six words the engine keeps, and the texts that name them.
#pragma once

#include <cstdint>

struct KeyMap {
    uint16_t kbd_single;  // keyboard key codes: make scan code, 0xE0 above it when extended
    uint16_t kbd_dot;
    uint16_t kbd_dash;
    uint16_t sw_single;  // switch bit masks: 0x10/0x40 left, 0x20/0x80 right
    uint16_t sw_dot;
    uint16_t sw_dash;
};

constexpr uint16_t KEY_MAP_WORDS = 6;
constexpr uint16_t KBD_INTERFACE = 0;
constexpr uint16_t INTERFACE_COUNT = 10;
constexpr uint16_t KEY_TEXT_COUNT = 20;
constexpr uint16_t KEY_TEXT_WIDTH = 11;

// The engine reads and writes key_map in place, so it lives in the engine-visible block.
KeyMap& key_map();
uint16_t* key_map_words();  // the six words in order
extern uint16_t key_map_backup[KEY_MAP_WORDS];

// KeyMap base of an interface: 0 for the keyboard, 3 for every switch interface.
uint16_t key_map_base(uint16_t interface);

extern const char* const interface_names[INTERFACE_COUNT];
extern char key_texts[KEY_TEXT_COUNT][KEY_TEXT_WIDTH + 1];
// Entry of key_texts for a key count (1 or 2) and an interface.
uint16_t key_text_index(uint16_t count, uint16_t interface);

// The built-in words, as they stand until an engine supplies its own.
void reset_key_map();
