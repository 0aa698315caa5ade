// The 17 items of the setup form, their text fields, geometry and the form state.
#pragma once

#include <cstdint>

constexpr int16_t ITEM_COUNT = 17;

using KeyHandler = void (*)(int16_t key);
using ApplyHandler = void (*)();

// The form's loop sends such an item a direction, +1 or -1, instead of the key.
constexpr uint16_t IF_CYCLE = 0x001;
// Y and N go to the item's handler before they are tried as hotkeys.
constexpr uint16_t IF_YESNO = 0x004;
constexpr uint16_t IF_NUMBER = 0x010;
constexpr uint16_t IF_HALVES = 0x020;
// Letters belong to the text, so the form's loop does not look for hotkeys on such an item.
constexpr uint16_t IF_TEXT = 0x040;
constexpr uint16_t IF_ACTION = 0x080;
constexpr uint16_t IF_OFFSET = 0x100;
constexpr uint16_t IF_VALUE = 0x200;

constexpr uint16_t LABEL_BYTES = 32;
// Room for the widest value, the directory's 18 characters, and its zero.
constexpr uint16_t VALUE_TEXT_BYTES = 19;
constexpr uint16_t UNITS_BYTES = 7;

struct FormItem {
    char label[LABEL_BYTES];
    char prompt[LABEL_BYTES];
    char value_text[VALUE_TEXT_BYTES];
    char units[UNITS_BYTES];
    int16_t row;
    uint16_t flags;
    // The number itself for plain numbers, negated half units with IF_HALVES, such as -6 for 3.0,
    // and -1, -2 or -3 to select the TextField of a text item.
    int16_t value;
    int16_t edit_offset;
    // 0 for an ordinary item, whose label starts at LABEL_COL.
    uint8_t action_col;
    uint8_t bracket_col;
    uint8_t bracket_len;
    int16_t hotkey_col;
    int16_t value_width;
    int16_t value_col;
    // Called without a null check, so an item with nothing to do needs ignore_key.
    KeyHandler key_handler;
    ApplyHandler apply_handler;
};

struct TextField {
    char live_text[VALUE_TEXT_BYTES];
    char saved_text[VALUE_TEXT_BYTES];
    int16_t max_len;
    int16_t min_len;
};

constexpr int16_t TEXT_FIELD_COUNT = 3;

extern FormItem form_items[ITEM_COUNT];
extern TextField text_fields[TEXT_FIELD_COUNT];
extern char hotkey_letters[ITEM_COUNT + 1];
extern char plain_pacing_prompt[LABEL_BYTES];

// FormGeometry.
constexpr int16_t FORM_LEFT = 12;
constexpr int16_t FORM_TOP = 1;
constexpr int16_t FORM_RIGHT = 61;
constexpr int16_t FORM_BOTTOM = 22;
constexpr int16_t SEP_ROW_1 = 3;
constexpr int16_t SEP_ROW_2 = 7;
constexpr int16_t SEP_ROW_3 = 14;
constexpr int16_t SEP_ROW_4 = 19;
constexpr int16_t TITLE_COL = 13;
constexpr int16_t TITLE_ROW = 2;
constexpr int16_t LABEL_COL = 14;
constexpr int16_t UNITS_COL = 54;
constexpr int16_t SHADOW_BOTTOM_COL = 16;
constexpr int16_t SHADOW_BOTTOM_ROW = 23;
constexpr int16_t SHADOW_BOTTOM_LEN = 47;
constexpr int16_t SHADOW_RIGHT_COL = 61;
constexpr int16_t SHADOW_RIGHT_ROW = 2;
constexpr int16_t SHADOW_RIGHT_LEN = 21;

// Item numbers the code refers to by name.
namespace item {
constexpr int16_t key_count = 0;
constexpr int16_t interface = 1;
constexpr int16_t keys = 2;
constexpr int16_t wpm = 3;
constexpr int16_t tone = 4;
constexpr int16_t letter_timeout = 5;
constexpr int16_t space_timeout = 6;
constexpr int16_t pacing = 7;
constexpr int16_t help = 8;
constexpr int16_t directory = 9;
constexpr int16_t program_name = 10;
constexpr int16_t macro_name = 11;
constexpr int16_t macro_limit = 12;
// The four actions from here must stay together and in this order, as switch_action_column pairs
// them two numbers apart.
constexpr int16_t save_only = 13;
constexpr int16_t run = 14;
constexpr int16_t quit = 15;
constexpr int16_t test = 16;
}  // namespace item

// Form state.
extern int16_t current_item;
extern int16_t previous_item;
extern int16_t quit_state;
extern int16_t pending_key;

// The item and field tables as the program is loaded.
void reset_form_items();
void layout_items();

// The TextField of a text item.
inline TextField& text_field_of(int16_t i) {
    // Turns -1, -2 and -3 into 0, 1 and 2. It is meant for IF_TEXT items; a value such as 250
    // would index far outside the table.
    return text_fields[-1 - form_items[i].value];
}
