/*
 * Holds the key assignment's texts and backup, and works out where an interface's words and text
 * are found. The words themselves stay in the engine's buffers.
 */
#include "keys/key_map.h"

#include "form/engine_buffers.h"

uint16_t key_map_backup[KEY_MAP_WORDS];
char key_texts[KEY_TEXT_COUNT][KEY_TEXT_WIDTH + 1];

const char* const interface_names[INTERFACE_COUNT] = {
    "        KBD", "       GAME", "       COM1", "       COM2", "       COM3",
    "       COM4", "       LPT1", "       LPT2", "       LPT3", "       LPT4",
};

namespace {
// Right Shift alone; the ; and ' keys; both switches alone; left and right switch.
constexpr KeyMap built_in_key_map{0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020};
}  // namespace

KeyMap& key_map() {
    return engine_buffers().key_map;
}

// Callers index on from the first field, so the order of KeyMap's fields is part of the contract.
uint16_t* key_map_words() {
    return &key_map().kbd_single;
}

uint16_t key_map_base(uint16_t interface) {
    return interface == KBD_INTERFACE ? 0 : 3;
}

// One-key texts come first, then two-key texts: count 2 with interface 3 gives 10 + 3 = 13.
uint16_t key_text_index(uint16_t count, uint16_t interface) {
    return static_cast<uint16_t>((count == 1 ? 0 : INTERFACE_COUNT) + interface);
}

void reset_key_map() {
    key_map() = built_in_key_map;
    for (uint16_t i = 0; i < KEY_MAP_WORDS; ++i) key_map_backup[i] = 0;
    for (auto& text : key_texts) {
        for (uint16_t i = 0; i < KEY_TEXT_WIDTH; ++i) text[i] = ' ';
        text[KEY_TEXT_WIDTH] = '\0';
    }
}
