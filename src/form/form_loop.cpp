/*
 * Runs the form until an action sets quit_state. Each pass takes the key left in pending_key or
 * waits for one, notes the current item and its flags, and lets act_on_key turn the key into a
 * selection move, an engine hotkey or a call of the item's key_handler. What a handler gets
 * depends on the flags and the key: a direction, the key itself, or 0 for Enter on an action.
 */
#include "form/form_loop.h"

#include "engine/gate.h"
#include "engine/operations.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/values.h"
#include "screen/key_words.h"
#include "screen/keyboard.h"
#include "screen/text.h"
#include "screen/timing.h"

namespace {

constexpr int16_t FIRST_ACTION = item::save_only;

bool is_action_row_item(int16_t c) {
    return c >= FIRST_ACTION && c <= item::test;
}

void engine_hotkey(uint16_t code) {
    // The low 16 bits are the result; 0 counts as success.
    if (static_cast<uint16_t>(engine_call(code)) == 0) {
        ok_tone();
    } else {
        error_tone();
    }
}

// A cycling item gets the direction, an editable one the key itself, so that its editor can start
// with it; an action ignores both.
void step(int16_t direction, uint16_t key, int16_t c, uint16_t f) {
    if (f & IF_CYCLE) {
        form_items[c].key_handler(direction);
    } else if (!(f & IF_ACTION)) {
        form_items[c].key_handler(static_cast<int16_t>(key));
    }
}

void other_key(uint16_t key, int16_t c, uint16_t f) {
    if (!(f & IF_TEXT)) {
        const uint16_t h = char_pos(key, hotkey_letters);
        if (h != 0) {
            const auto i = static_cast<int16_t>(h - 1);
            // Selecting comes first, so an action runs with its own item current.
            select_item(i);
            if (form_items[i].flags & IF_ACTION)
                form_items[i].key_handler(static_cast<int16_t>(key));
            return;
        }
    }
    if (!(f & IF_ACTION)) form_items[c].key_handler(static_cast<int16_t>(key));
}

void act_on_key(uint16_t key, int16_t c, uint16_t f) {
    switch (key) {
        case key::ctrl_a:
            engine_hotkey(ENG_HOTKEY_A);
            break;
        case key::ctrl_l:
            engine_hotkey(ENG_HOTKEY_L);
            break;
        case key::ctrl_s:
            engine_hotkey(ENG_HOTKEY_S);
            break;
        case key::backspace:
        case '-':
            step(-1, key, c, f);
            break;
        case ' ':
        case '+':
        case '=':
            step(+1, key, c, f);
            break;
        case key::left:
        case key::right:
            if (is_action_row_item(c)) {
                switch_action_column(c);
            } else {
                step(key == key::left ? -1 : +1, key, c, f);
            }
            break;
        case key::tab:
        case key::down:
            move_selection(+1);
            break;
        case key::shift_tab:
        case key::up:
            move_selection(-1);
            break;
        case key::enter:
            if (f & IF_ACTION) {
                form_items[c].key_handler(0);
            } else {
                move_selection(+1);
            }
            break;
        case key::esc:
            restore_item(c);
            break;
        case key::page_up:
            select_item(item::wpm);
            break;
        case key::page_down:
            select_item(item::save_only);
            break;
        case 'N':
        case 'Y':
            // N is also a hotkey, that of the file name item; on a Yes/No item the answer comes
            // first.
            if (f & IF_YESNO) {
                form_items[c].key_handler(static_cast<int16_t>(key));
            } else {
                other_key(key, c, f);
            }
            break;
        default:
            other_key(key, c, f);
            break;
    }
}

}  // namespace

void form_loop() {
    begin_form_values();
    draw_screen();
    calibrate_delay();
    while (quit_state == 0) {
        flush_keys();
        uint16_t key = 0;
        if (pending_key != 0) {
            key = static_cast<uint16_t>(pending_key);
            // Cleared before the key is handled, because the handler may leave a new one.
            pending_key = 0;
        } else {
            key = wait_key_with_status();
        }
        const int16_t c = current_item;
        const uint16_t f = form_items[c].flags;
        engine_call(ENG_SYNC);
        act_on_key(key, c, f);
    }
}

void move_selection(int16_t step_by) {
    // Wraps at both ends: down from 16 gives 0 and up from 0 gives 16.
    auto n = static_cast<int16_t>(current_item + step_by);
    if (n < 0) n = ITEM_COUNT - 1;
    if (n > ITEM_COUNT - 1) n = 0;
    select_item(n);
}

void select_item(int16_t i) {
    // The old item is redrawn before current_item changes, the new one after, since
    // draw_selected_item takes no index.
    draw_item(current_item);
    current_item = i;
    draw_selected_item();
}

void select_previous() {
    select_item(previous_item);
}

void switch_action_column(int16_t i) {
    // Flipping bit 1 swaps the columns within a row: 13 with 15, 14 with 16.
    select_item(static_cast<int16_t>(((i - FIRST_ACTION) ^ 2) + FIRST_ACTION));
}

void ignore_key(int16_t) {}
