/*
 * Keeps three forms of a setting in step: the form item's value, the text shown for it and the
 * plain variable read elsewhere. begin_form_values takes a snapshot of the item values and derives
 * texts and variables from them. Later changes go through commit_value, which works from value to
 * text to screen to variables and then calls the item's handler; restore_item sends the snapshot
 * down the same path. Whole numbers are held as they are, while choices, texts and half-dot
 * timeouts are held negated, so that the first choice is -1.
 */
#include "form/values.h"

#include "form/drawing.h"
#include "keys/key_map.h"
#include "keys/key_names.h"
#include "screen/text.h"

namespace {
// The built-in settings, which stand when no engine supplies any.
struct Settings {
    int16_t key_interface, key_count, code_pacing, wpm, tone_hz, letter_timeout, space_timeout,
        help_on, macro_limit;
};
constexpr Settings built_in{0, 2, 1, 12, 250, 6, 12, 1, 256};
}  // namespace

// Loaded with the program; reset_settings brings them back for a host that runs it again.
constinit int16_t key_interface = built_in.key_interface, key_count = built_in.key_count,
                  code_pacing = built_in.code_pacing, wpm = built_in.wpm,
                  tone_hz = built_in.tone_hz, letter_timeout = built_in.letter_timeout,
                  space_timeout = built_in.space_timeout, help_on = built_in.help_on,
                  macro_limit = built_in.macro_limit;
int16_t saved_values[ITEM_COUNT];
const char* const yes_no_texts[2] = {"Yes", " No"};

namespace {

constexpr uint16_t NUMBER_AT = 6;  // a whole number stands in positions 6..10
constexpr uint16_t WHOLE_AT = 4;   // the whole part of half units in 4..8
constexpr uint16_t POINT_AT = 9;
constexpr uint16_t YES_NO_AT = 8;  // Yes/No in 8..10
constexpr uint16_t VALUE_WIDTH = 11;
constexpr int16_t PARAGRAPHS_PER_KB = 64;

char* value_text(int16_t i) {
    return form_items[i].value_text;
}

// Index 0 is Yes and 1 is No, with no range check: YES (-1) reaches here as 0 and NO (-2) as 1.
// Both texts have three characters, so one covers the other.
void write_yes_no(int16_t i, int16_t index) {
    const char* text = yes_no_texts[index];
    for (uint16_t k = 0; k < 3; ++k) value_text(i)[YES_NO_AT + k] = text[k];
}

// Half-dot items are numbers too, but their value is negated, so they must take the
// update_value_text route.
bool is_whole_number(int16_t i) {
    return (form_items[i].flags & IF_NUMBER) && !(form_items[i].flags & IF_HALVES);
}

}  // namespace

void reset_settings() {
    key_interface = built_in.key_interface;
    key_count = built_in.key_count;
    code_pacing = built_in.code_pacing;
    wpm = built_in.wpm;
    tone_hz = built_in.tone_hz;
    letter_timeout = built_in.letter_timeout;
    space_timeout = built_in.space_timeout;
    help_on = built_in.help_on;
    macro_limit = built_in.macro_limit;
    for (int16_t& v : saved_values) v = 0;
}

// Adding 31 before dividing by 64 rounds to the nearest Kb, with an exact half going down: 32
// paragraphs give 63 / 64 = 0, 33 give 64 / 64 = 1.
int16_t macro_limit_kb(int16_t paragraphs) {
    // The sum wraps in 16 bits; taken unsigned, so that it does whatever the width of int.
    const auto sum = static_cast<uint16_t>(static_cast<uint16_t>(paragraphs) + 31U);
    return static_cast<int16_t>(static_cast<int16_t>(sum) / PARAGRAPHS_PER_KB);
}

void format_whole_value(int16_t i, int16_t value) {
    fill_bytes(value_text(i), ' ', VALUE_WIDTH);
    format_decimal(static_cast<uint16_t>(value), value_text(i) + NUMBER_AT, DECIMAL_RIGHT_ALIGNED);
    set_edit_offset(i, value_text(i));
}

// The odd bit is the half: 7 half dots give 7 >> 1 = 3 and then .5, shown as 3.5.
void format_halves_value(int16_t i, int16_t halves) {
    char* text = value_text(i);
    fill_bytes(text, ' ', VALUE_WIDTH);
    format_decimal(static_cast<uint16_t>(halves) >> 1, text + WHOLE_AT, DECIMAL_RIGHT_ALIGNED);
    text[POINT_AT] = '.';
    text[POINT_AT + 1] = (halves & 1) ? '5' : '0';
    set_edit_offset(i, text);
}

void write_pacing_yes_no() {
    write_yes_no(item::pacing, static_cast<int16_t>(-form_items[item::pacing].value - 1));
}

void update_value_text(int16_t i, int16_t n) {
    switch (i) {
        case item::interface:
            copy_text(interface_names[n - 1], value_text(i));
            write_pacing_yes_no();
            break;
        case item::keys:
            // The keys text depends on the settings, not on n. commit_value gets here before
            // values_to_settings, so they still hold what the last update left.
            copy_text(key_texts[key_text_index(static_cast<uint16_t>(key_count),
                                               static_cast<uint16_t>(key_interface))],
                      value_text(i));
            break;
        case item::letter_timeout:
        case item::space_timeout:
            format_halves_value(i, n);
            break;
        case item::pacing:
        case item::help:
            write_yes_no(i, static_cast<int16_t>(n - 1));
            break;
        case item::directory:
        case item::program_name:
        case item::macro_name:
            copy_text(text_fields[n - 1].live_text, value_text(i));
            break;
        default:
            break;
    }
    set_edit_offset(i, value_text(i));
}

// Undoes the negation item by item: an interface value of -3 becomes 2, a letter timeout of -6
// becomes 6. The macro limit goes from Kb to paragraphs, 4 * 64 = 256, cut to 16 bits. The prompt
// comes last because it depends on the new key_count and code_pacing.
void values_to_settings() {
    key_interface = static_cast<int16_t>(-form_items[item::interface].value - 1);
    key_count = form_items[item::key_count].value;
    wpm = form_items[item::wpm].value;
    tone_hz = form_items[item::tone].value;
    letter_timeout = static_cast<int16_t>(-form_items[item::letter_timeout].value);
    space_timeout = static_cast<int16_t>(-form_items[item::space_timeout].value);
    help_on = form_items[item::help].value == YES ? 1 : 0;
    code_pacing = form_items[item::pacing].value == YES ? 1 : 0;
    macro_limit = static_cast<int16_t>(
        static_cast<uint16_t>(form_items[item::macro_limit].value * PARAGRAPHS_PER_KB));
    update_pacing_prompt();
}

void update_pacing_prompt() {
    const char* prompt = plain_pacing_prompt;
    if (key_count != 1) {
        prompt = code_pacing ? "  Code Pacing (Iambic)       " : "  Code Pacing (Bug)          ";
    }
    copy_text(prompt, form_items[item::pacing].prompt);
}

void begin_form_values() {
    for (int16_t i = 0; i < ITEM_COUNT; ++i) {
        FormItem& it = form_items[i];
        saved_values[i] = it.value;
        if (!(it.flags & IF_VALUE)) continue;
        if (is_whole_number(i)) {
            format_whole_value(i, it.value);
            continue;
        }
        if (it.flags & IF_TEXT) {
            TextField& field = text_field_of(i);
            copy_text(field.live_text, field.saved_text);
        }
        update_value_text(i, static_cast<int16_t>(-it.value));
    }
    values_to_settings();
}

// The order matters: the text is made from the new value before the redraw, and the variables are
// set before the handler, which gets no arguments. The handler is called without a null check, so
// an item with IF_VALUE needs one.
void commit_value(int16_t i, int16_t value) {
    FormItem& it = form_items[i];
    if (!(it.flags & IF_VALUE)) return;
    it.value = value;
    if (is_whole_number(i)) {
        format_whole_value(i, value);
    } else {
        update_value_text(i, static_cast<int16_t>(-value));
    }
    redraw_item(i);
    values_to_settings();
    it.apply_handler();
}

void restore_item(int16_t i) {
    FormItem& it = form_items[i];
    if (!(it.flags & IF_VALUE)) return;
    const int16_t v = saved_values[i];
    if (i == item::keys) {
        restore_key_map(key_count, key_interface);
    } else if (it.flags & IF_TEXT) {
        TextField& field = text_fields[-v - 1];
        // commit_value copies live_text into the value text, so the old text has to be back first.
        // A saved value of -2 selects text_fields[1].
        copy_text(field.saved_text, field.live_text);
    }
    commit_value(i, v);
}

void restore_key_map(int16_t count, int16_t interface) {
    const auto base = key_map_base(static_cast<uint16_t>(interface));
    uint16_t* words = key_map_words();
    // Two-key mode uses the second and third word from base and one-key mode the first; the other
    // mode's words stay as they are. The key text is rebuilt afterwards, before restore_item has
    // commit_value show it.
    if (count == 2) {
        words[base + 1] = key_map_backup[base + 1];
        words[base + 2] = key_map_backup[base + 2];
    } else {
        words[base] = key_map_backup[base];
    }
    const uint16_t index =
        key_text_index(static_cast<uint16_t>(count), static_cast<uint16_t>(interface));
    build_key_text(static_cast<uint16_t>(count), static_cast<uint16_t>(interface),
                   key_texts[index]);
}
