/*
 * Paints the form and keeps its lines up to date while the user moves and types. The drawing
 * routines set column, row and attribute in the shared screen state, then call output helpers that
 * work from there, so the order of calls matters. draw_screen lays down backdrop, shadow and an
 * empty form before draw_form adds the title, rules and items. Items come from form_items, and
 * current_item decides which one is drawn as selected. wait_key_with_status repaints one label
 * while it polls for a key.
 */
#include "form/drawing.h"

#include "engine/gate.h"
#include "engine/operations.h"
#include "form/colors.h"
#include "form/form_items.h"
#include "screen/keyboard.h"
#include "screen/output.h"
#include "screen/screen_state.h"
#include "screen/text.h"

namespace {

constexpr uint16_t TITLE_BYTES = 49;
struct Title {
    char text[TITLE_BYTES];
};
constexpr Title initial_title{"   TapiKEYER  Version 0.90                      "};
// The title must cover the 48 cells between the frame sides. A shorter literal would be padded
// with zeros, and the second test catches that.
static_assert(initial_title.text[TITLE_BYTES - 1] == '\0' &&
              initial_title.text[TITLE_BYTES - 2] == ' ');
// Loaded with the program; reset_title brings it back for a host that runs it again.
constinit Title loaded_title = initial_title;
char (&title)[TITLE_BYTES] = loaded_title.text;

constexpr uint16_t SCREEN_CELLS = 2000;
constexpr uint16_t SEPARATOR_LEN = 48;
constexpr uint8_t DOUBLE_LINE = 205;
constexpr uint8_t SINGLE_LINE = 196;
constexpr uint8_t BLINK = 0x80;
constexpr int16_t AUTO_SPACE_COL = LABEL_COL + 2;
constexpr uint16_t AUTO_SPACE_TAIL = 9;  // cells after its hotkey letter
constexpr int16_t PROMPT_LINE_END = FORM_RIGHT - 1;

void at(int16_t col, int16_t row, uint8_t attr) {
    screen.text_col = col;
    screen.text_row = row;
    screen.text_attr = attr;
}

void patch_version(uint16_t version) {
    const auto p = static_cast<uint16_t>(char_pos('0', title) - 1);
    // The low byte is the major digit and the high byte the two minor digits: 0x0F01 becomes 1.15.
    // The digits replace those in the title, so its length stays the same.
    const auto minor = static_cast<uint8_t>(version >> 8);
    title[p] = static_cast<char>(0x30 | (version & 0xFF));
    title[p + 2] = static_cast<char>(0x30 | minor / 10);
    title[p + 3] = static_cast<char>(0x30 | minor % 10);
}

void paint_auto_space(bool lit) {
    const auto blink = static_cast<uint8_t>(lit ? BLINK : 0);
    // Bit 7 is cleared before the blink bit is added, so the colours stay as they are: 0x1E
    // becomes 0x9E when lit and returns to 0x1E when dark.
    at(AUTO_SPACE_COL, form_items[item::space_timeout].row, (attr_hotkey & 0x7F) | blink);
    paint_attr(1);
    at(AUTO_SPACE_COL + 1, form_items[item::space_timeout].row, (attr_label & 0x7F) | blink);
    paint_attr(AUTO_SPACE_TAIL);
}

}  // namespace

void reset_title() {
    loaded_title = initial_title;
}

void draw_screen() {
    at(0, 0, attr_backdrop);
    fill_right(fill_backdrop, SCREEN_CELLS);
    at(SHADOW_BOTTOM_COL, SHADOW_BOTTOM_ROW, attr_shadow);
    fill_right(fill_shadow, SHADOW_BOTTOM_LEN);
    at(SHADOW_RIGHT_COL, SHADOW_RIGHT_ROW, attr_shadow);
    fill_down(fill_shadow, SHADOW_RIGHT_LEN);
    at(SHADOW_RIGHT_COL + 1, SHADOW_RIGHT_ROW, attr_shadow);
    fill_down(fill_shadow, SHADOW_RIGHT_LEN);
    // clear_rect is given no attribute, so the frame attribute has to be in the screen state
    // before it.
    screen.text_attr = attr_frame;
    clear_rect(FORM_LEFT + 1, FORM_TOP, FORM_RIGHT - 1, FORM_BOTTOM);
    draw_form();
}

void mark_variant_name(char* text) {
    const uint16_t p = char_pos('i', text);
    text[p - 1] = 'y';
}

void draw_form() {
    auto version = static_cast<uint16_t>(engine_call(ENG_VERSION));
    // A set sign bit marks the variant, and the negated word is the version: 0xF6FF becomes
    // 0x0901, shown as 1.09. The names are changed before the title and items are drawn below.
    if (static_cast<int16_t>(version) < 0) {
        version = static_cast<uint16_t>(-version);
        mark_variant_name(title);
        mark_variant_name(form_items[item::directory].label);
        mark_variant_name(form_items[item::program_name].label);
        mark_variant_name(form_items[item::directory].prompt);
        mark_variant_name(form_items[item::program_name].prompt);
    }
    patch_version(version);
    screen.text_attr = attr_frame;
    if (display_scheme == SCHEME_MONO) {
        draw_box(FORM_LEFT, FORM_TOP, FORM_RIGHT, FORM_BOTTOM, BOX_HALF_OUTER, attr_frame);
    }
    at(FORM_LEFT + 1, SEP_ROW_1, attr_frame);
    fill_right(DOUBLE_LINE, SEPARATOR_LEN);
    static constexpr int16_t single_rows[] = {SEP_ROW_2, SEP_ROW_3, SEP_ROW_4};
    for (int16_t row : single_rows) {
        at(FORM_LEFT + 1, row, attr_frame);
        fill_right(SINGLE_LINE, SEPARATOR_LEN);
    }
    at(TITLE_COL, TITLE_ROW, attr_title);
    put_string(title);
    for (int16_t i = 0; i < current_item; ++i) draw_item(i);
    draw_selected_item();
    for (int16_t i = static_cast<int16_t>(current_item + 1); i < ITEM_COUNT; ++i) draw_item(i);
}

void draw_item(int16_t i) {
    const FormItem& it = form_items[i];
    // A nonzero action_col marks an item with no value or units. Its hotkey letter is already part
    // of the label, so that cell is just recoloured.
    if (it.action_col != 0) {
        at(it.action_col, it.row, attr_label);
        put_string(it.label);
        at(it.hotkey_col, it.row, attr_hotkey);
        paint_attr(1);
        return;
    }
    at(LABEL_COL, it.row, attr_label);
    put_string(it.label);
    at(it.hotkey_col, it.row, attr_hotkey);
    put_char(static_cast<uint8_t>(hotkey_letters[i]));
    at(it.value_col, it.row, attr_value);
    put_string(it.value_text);
    if (it.bracket_col != 0) {
        at(it.bracket_col, it.row, attr_value);
        paint_attr(it.bracket_len);
    }
    at(UNITS_COL, it.row, attr_units);
    put_string(it.units);
}

void draw_selected_item() {
    const FormItem& it = form_items[current_item];
    if (it.action_col != 0) {
        at(it.action_col, it.row, attr_select);
        put_string(it.prompt);
        hide_cursor();
        return;
    }
    at(it.value_col, it.row, attr_edit);
    put_string(it.value_text);
    // The offset counts back from the column behind the value, so the value must be drawn first.
    // With text_col at 46 and an offset of 4, the cursor goes to column 42. An offset of 0 means
    // there is no editing position.
    if (it.edit_offset != 0) {
        set_cursor_shape(screen.saved_cursor_shape);
        set_cursor(static_cast<uint16_t>(screen.text_col - it.edit_offset),
                   static_cast<uint16_t>(it.row));
    } else {
        hide_cursor();
    }
    at(LABEL_COL, it.row, attr_select);
    put_string(it.prompt);
    if (it.flags & IF_YESNO) {
        at(UNITS_COL, it.row, attr_edit);
        put_string(" Sir! ");
    } else {
        at(UNITS_COL, it.row, attr_accent);
        put_string(it.units);
    }
}

void redraw_item(int16_t i) {
    if (i == current_item) {
        draw_selected_item();
    } else {
        draw_item(i);
    }
}

uint16_t show_prompt_line(const char* text) {
    const int16_t row = form_items[current_item].row;
    at(LABEL_COL, row, attr_select);
    put_string(text);
    // The end column is taken before the fill, as it is both the cursor position and the result.
    // The text must not run past PROMPT_LINE_END, or the unsigned fill count would wrap to a huge
    // number.
    const int16_t e = screen.text_col;
    fill_right(' ', static_cast<uint16_t>(PROMPT_LINE_END - e));
    set_cursor_shape(screen.saved_cursor_shape);
    set_cursor(static_cast<uint16_t>(e), static_cast<uint16_t>(row));
    return static_cast<uint16_t>(e);
}

void set_edit_offset(int16_t i, const char* text) {
    FormItem& it = form_items[i];
    if (!(it.flags & IF_OFFSET)) return;
    int16_t blanks = 0;
    while (text[blanks] == ' ') ++blanks;
    // Puts the cursor on the first character after the leading blanks: a width of 6 with 2 blanks
    // gives 4. A fully blank field gives 0, which hides the cursor.
    it.edit_offset = static_cast<int16_t>(it.value_width - blanks);
}

uint16_t wait_key_with_status() {
    // The undecided state differs from both others, so the first status is painted whatever it is;
    // later ones are painted on a change.
    enum class Shown { undecided, dark, lit } shown = Shown::undecided;
    while (peek_key() == 0) {
        // The selected line has its own colours, which paint_auto_space would overwrite, so
        // polling stops and get_key takes over.
        if (current_item == item::space_timeout) break;
        const uint32_t status = engine_call(ENG_GET_STATUS);
        // The light state is the low byte of DX in the answer.
        const bool lit = ((status >> 16) & 0xFF) != 0;
        const Shown now = lit ? Shown::lit : Shown::dark;
        if (now == shown) continue;
        paint_auto_space(lit);
        shown = now;
    }
    return get_key();
}
