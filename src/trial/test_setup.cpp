#include "trial/test_setup.h"

#include "engine/gate.h"
#include "engine/operations.h"
#include "form/colors.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/form_loop.h"
#include "form/settings_exchange.h"
#include "platform/machine.h"
#include "screen/key_words.h"
#include "screen/keyboard.h"
#include "screen/output.h"
#include "screen/screen_state.h"
#include "trial/scratch_line.h"

namespace {

constexpr char esc_text[] = " <Esc> ";
constexpr char when_done_text[] = "when done: ";
constexpr char box_text[] = "\xB3        \xB3";  // bars of CP437 179 around the pattern cells

constexpr int16_t BOX_COL = LABEL_COL + 7;
constexpr int16_t PATTERN_COL = BOX_COL + 1;
constexpr int16_t FIELD_COL = LABEL_COL + 18;

// Shift-Tab is a form key, not a character the engine knows; it shows this pattern of its own.
constexpr uint8_t SHIFT_TAB_CODE = 82;
constexpr uint8_t FIRST_ELEMENT = 2;  // MorseCodes 0 and 1 hold no element

void at(int16_t col, int16_t row, uint8_t attr) {
    screen.text_col = col;
    screen.text_row = row;
    screen.text_attr = attr;
}

bool gate_linked() {
    const machine::FarAddress stub = machine::far_return_stub();
    return engine_gate.segment != stub.segment || engine_gate.offset != stub.offset;
}

// element_ptr is set only when the settings came from an engine; otherwise there is no byte.
uint8_t live_element() {
    if (engine_present == 0) return 0;
    return machine::peek_byte(element_ptr.segment, element_ptr.offset);
}

// An unlinked gate echoes the key word, whose character byte read as a MorseCode would show a
// pattern that belongs to no key: such keys show none.
uint8_t typed_key_code(uint16_t key) {
    if (key == key::shift_tab) return SHIFT_TAB_CODE;
    if (!gate_linked()) return 0;
    return static_cast<uint8_t>(engine_call(ENG_KEY_TO_CODE, key));
}

// The pattern cells and the blank after them.
void show_pattern(int16_t row, uint8_t code) {
    char cells[PATTERN_CELLS + 2];
    render_pattern(code, cells);
    cells[PATTERN_CELLS] = ' ';
    cells[PATTERN_CELLS + 1] = '\0';
    at(PATTERN_COL, row, attr_select);
    put_string(cells);
}

void show_window(int16_t row, const ScratchLine& line) {
    char window[SCRATCH_WINDOW_LEN + 1];
    scratch_window(line, window);
    at(FIELD_COL, row, attr_edit);
    put_field(FIELD_COL, window, static_cast<uint16_t>(line.cursor));
}

}  // namespace

void test_setup(int16_t item) {
    const int16_t row = form_items[item].row;
    bool sound_typed = true;
    at(LABEL_COL, row, attr_select);
    put_string(esc_text);
    put_string(when_done_text);
    set_cursor_shape(screen.saved_cursor_shape);
    set_cursor(FIELD_COL, static_cast<uint16_t>(row));
    at(FIELD_COL, row, attr_select);
    fill_right(' ', SCRATCH_WINDOW_LEN);

    ScratchLine line;
    clear_scratch_line(line);
    flush_keys();
    while (peek_key() == 0 && live_element() < FIRST_ELEMENT) {
    }
    at(BOX_COL, row, attr_accent);
    put_string(box_text);

    for (;;) {
        uint8_t last_element = 0;
        bool element_shown = false;
        do {
            const uint8_t element = live_element();
            if (element >= FIRST_ELEMENT && element != last_element) {
                last_element = element;
                show_pattern(row, element);
                element_shown = true;
            }
        } while (peek_key() == 0);

        const uint16_t key = read_key();
        if (key == key_word::esc) return;
        switch (key) {
            case key_word::ctrl_break:
                flush_keys();
                break;
            case key::f7:
                sound_typed = !sound_typed;
                break;
            default:
                scratch_line_key(line, key);
                break;
        }
        show_window(row, line);
        // A key that follows elements is the character the engine decoded from them.
        if (element_shown) continue;

        const uint8_t code = typed_key_code(key);
        show_pattern(row, code);
        if (sound_typed) {
            engine_call(ENG_PLAY_CODE, code);
            engine_call(ENG_FLUSH);
        }
    }
}

void action_test(int16_t) {
    test_setup(current_item);
    draw_item(item::run);  // it shares the test item's row
    select_previous();
}
