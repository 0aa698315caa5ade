/*
 * Edits a form value in place and commits it when it passes its limits. An entry point checks the
 * first key, copies the item's text to a work buffer and hands a window on it, a Field, to
 * run_field, which reads keys until one ends the edit. The text is then trimmed, checked, and
 * either committed or dropped with the old value redrawn. The ending key goes into pending_key for
 * the form's loop. Yes/No items skip the work copy and commit at once.
 */
#include "form/editors.h"

#include "form/colors.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/values.h"
#include "screen/key_words.h"
#include "screen/keyboard.h"
#include "screen/output.h"
#include "screen/screen_state.h"
#include "screen/text.h"

namespace {

constexpr int16_t tenths_to_halves[10] = {0, 0, 0, 1, 1, 1, 1, 1, 2, 2};
constexpr int16_t edit_keys[] = {key::backspace, key::enter,     key::esc,  key::space,
                                 key::home,      key::page_up,   key::left, key::right,
                                 key::end,       key::page_down, key::del};
constexpr int16_t VALUE_WIDTH = 11;
constexpr int16_t STEP_UP = 1;
constexpr int16_t STEP_DOWN = -1;

bool is_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Reads the digits at the start of at most n characters; `read` tells how many it took.
// -1 when the number passes limit.
int32_t parse_digits(const char* text, uint16_t n, int32_t limit, uint16_t& read) {
    int32_t value = 0;
    for (read = 0; read < n && is_digit(text[read]); ++read) {
        value = value * 10 + (text[read] - '0');
        if (value > limit) return -1;
    }
    return value;
}

// One field being edited: the last `width` characters of a work copy of the item's text.
struct Field {
    int16_t item;
    // Points into the caller's work copy, whose closing zero stands right behind the field, so
    // shifts stay inside it.
    char* text;
    int16_t width;
    // May reach -1 or width after a key; normalise_cursor brings it back before the next character
    // is written.
    int16_t cursor;
    uint16_t column;
    bool names;  // a name or directory rather than a number
};

bool ends_edit(int16_t k) {
    return k == key::enter || k == key::up || k == key::down || k == key::page_up ||
           k == key::page_down || k == key::tab;
}

void normalise_cursor(Field& f) {
    if (f.cursor >= f.width) {
        // Typing past the right end slides the text left while blanks stand in front; a
        // number with a point keeps its layout.
        const bool slides = f.text[0] == ' ' && (f.names || f.text[f.width - 2] != '.');
        // In a two-place field ' 5' becomes '5 ' and the cursor stays on the last place, so typing
        // 7 gives 57.
        if (slides) shift_left(f.text, ' ');
        f.cursor = static_cast<int16_t>(f.width - 1);
    } else if (f.cursor < 0) {
        // Moves the text right while its last place is blank; a full last place stays, as shifting
        // would lose that character.
        if (f.text[f.width - 1] == ' ') shift_right(' ', f.text);
        f.cursor = 0;
    }
}

void delete_at_cursor(Field& f) {
    shift_left(f.text + f.cursor, ' ');
}

int16_t first_non_blank(const Field& f) {
    int16_t at = 0;
    while (at < f.width && f.text[at] == ' ') ++at;
    return at;
}

enum class Outcome { finish, cancel, go_on };

// Acts on one key; for an ending key `ending` receives what the form handles next.
Outcome act_on_key(Field& f, int16_t k, int16_t& ending) {
    const bool writes = f.names ? is_text_char(k) : is_number_char(k);
    if (writes) {
        f.text[f.cursor++] = static_cast<char>(k);
        return Outcome::go_on;
    }
    if (ends_edit(k)) {
        ending = k;
        return Outcome::finish;
    }
    switch (k) {
        case key::space:
            // Accepts what stands left of the cursor.
            f.text[f.cursor] = ' ';
            // With 0 as pending key the form's loop waits for a new one. In 12500 with the cursor
            // on the last 0 the result is 1250, because trim_field stops at the blank.
            ending = 0;
            return Outcome::finish;
        case key::del:
            delete_at_cursor(f);
            break;
        case key::left:
            --f.cursor;
            break;
        case key::right:
            ++f.cursor;
            break;
        case key::backspace:
            if (f.cursor > 0) {
                --f.cursor;
                delete_at_cursor(f);
            }
            break;
        case key::esc:
            draw_selected_item();
            return Outcome::cancel;
        case key::end:
            f.cursor = static_cast<int16_t>(f.width - 1);
            // Steps past a filled last place so that normalise_cursor can slide the text left and
            // make room to append.
            if (f.text[f.cursor] != ' ') ++f.cursor;
            break;
        case key::home:
            f.cursor = first_non_blank(f);
            break;
        default:
            break;
    }
    return Outcome::go_on;
}

// Runs the edit from its first key to the end; returns false when it was cancelled.
bool run_field(Field& f, int16_t first_key, bool first_clears, int16_t& ending) {
    // An engine value wider than the field would put the cursor outside it.
    if (f.cursor < 0) f.cursor = 0;
    if (f.cursor > f.width - 1) f.cursor = static_cast<int16_t>(f.width - 1);
    int16_t k = first_key;
    if (first_clears) {
        fill_bytes(f.text, ' ', static_cast<uint16_t>(f.width));
    } else {
        const Outcome first = act_on_key(f, k, ending);
        if (first != Outcome::go_on) return first == Outcome::finish;
    }
    for (;;) {
        normalise_cursor(f);
        screen.text_attr = attr_edit;
        screen.text_row = form_items[f.item].row;
        put_field(f.column, f.text, static_cast<uint16_t>(f.cursor));
        k = static_cast<int16_t>(get_key());
        if (!f.names && char_pos(static_cast<uint16_t>(k), hotkey_letters) != 0) {
            // A hotkey jumps out of a number: it is handled next, whatever the number was.
            pending_key = k;
            // pending_key is set above because edit_number drops ending when it refuses the
            // number; ending repeats the key for an accepted one.
            ending = k;
            return true;
        }
        const Outcome outcome = act_on_key(f, k, ending);
        if (outcome != Outcome::go_on) return outcome == Outcome::finish;
    }
}

}  // namespace

bool is_text_char(int16_t k) {
    return (k >= 0x30 && k <= 0x3A) || (k >= 0x41 && k <= 0x5F) || (k >= 0x7B && k <= 0x7E) ||
           k == '.';
}

bool is_number_char(int16_t k) {
    return (k >= '0' && k <= '9') || k == '.';
}

bool is_edit_key(int16_t k) {
    for (int16_t edit : edit_keys) {
        if (k == edit) return true;
    }
    return false;
}

// Moves the first run of non-blanks to the front of text, in place, and returns its length, 0 for
// a blank field. Copying forward works because the source never lies before the target.
uint16_t trim_field(char* text) {
    const char* from = text;
    while (*from == ' ') ++from;
    uint16_t length = 0;
    while (from[length] != '\0' && from[length] != ' ') {
        text[length] = from[length];
        ++length;
    }
    text[length] = '\0';
    return length;
}

// Stops at the first non-digit, so 25.7 gives 25. Over 65535 the result is -1, and 32768 to 65535
// wrap to negative numbers, which a positive minimum in edit_number refuses.
int16_t parse_whole(const char* text, uint16_t n) {
    uint16_t read = 0;
    const int32_t value = parse_digits(text, n, 65535, read);
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Returns half units: 3.4 is 3 * 2 + 1 = 7. One digit behind the stopper counts and later ones are
// ignored.
int16_t parse_halves(const char* text, uint16_t n) {
    uint16_t read = 0;
    const int32_t whole = parse_digits(text, n, 32767, read);
    if (whole < 0) return -1;
    auto halves = static_cast<int16_t>(whole * 2);
    // A stopper with one more character behind it: that character is the tenths.
    if (read < n && n - read >= 2 && is_digit(text[read + 1])) {
        halves = static_cast<int16_t>(halves + tenths_to_halves[text[read + 1] - '0']);
    }
    return halves;
}

// The limits are in the unit parsed, half units for an IF_HALVES item. The field covers the last
// width places of the value, and the cursor starts on the value's first character: 12 in a
// two-place field gives 2 - 2 = 0.
void edit_number(int16_t i, int16_t k, int16_t width, int16_t minimum, int16_t maximum) {
    if (!is_number_char(k) && !is_edit_key(k)) return;
    const FormItem& it = form_items[i];
    char work[VALUE_WIDTH + 1];
    copy_text(it.value_text, work);
    Field f{i,
            work + VALUE_WIDTH - width,
            width,
            static_cast<int16_t>(width - it.edit_offset),
            static_cast<uint16_t>(it.value_col + VALUE_WIDTH - width),
            false};
    int16_t ending = 0;
    if (!run_field(f, k, k == key::space || k == key::backspace, ending)) return;

    const uint16_t length = trim_field(f.text);
    const bool halves = (it.flags & IF_HALVES) != 0;
    const int16_t value = length == 0 ? -1
                          : halves    ? parse_halves(f.text, length)
                                      : parse_whole(f.text, length);
    // A refusal returns before pending_key is set, so the key that ended the edit is dropped and
    // the selection stays, a hotkey excepted.
    if (length == 0 || value < minimum || value > maximum) {
        draw_selected_item();
        return;
    }
    // Halves are stored negated, so 3.0 is kept as -6.
    commit_value(i, halves ? static_cast<int16_t>(-value) : value);
    pending_key = ending;
}

// Works on the right end of live_text: a three-character name in 11 places begins at offset 8.
// Letters belong to the name here, so hotkeys do not end the edit.
void edit_text(int16_t i, int16_t k) {
    if (!is_text_char(k) && !is_edit_key(k)) return;
    const FormItem& it = form_items[i];
    TextField& field = text_field_of(i);
    char work[VALUE_TEXT_BYTES];
    copy_text(field.live_text, work);
    work[it.value_width] = '\0';
    Field f{i,
            work + it.value_width - field.max_len,
            field.max_len,
            static_cast<int16_t>(field.max_len - it.edit_offset),
            static_cast<uint16_t>(it.value_col + it.value_width - field.max_len),
            true};
    int16_t ending = 0;
    if (!run_field(f, k, k == key::space, ending)) return;

    const auto length = static_cast<int16_t>(trim_field(f.text));
    if (length < field.min_len || length > field.max_len) {
        draw_selected_item();
        return;
    }
    fill_bytes(field.live_text, ' ', static_cast<uint16_t>(it.value_width - length));
    copy_text(f.text, field.live_text + it.value_width - length);
    // The value of a text item selects its TextField and must not change, so it is committed as it
    // is.
    commit_value(i, it.value);
    pending_key = ending;
}

int16_t toggle_yes_no(int16_t k) {
    int16_t value = 0;
    if (k == 'Y') {
        value = YES;
    } else if (k == 'N') {
        value = NO;
    } else if (k == STEP_UP || k == STEP_DOWN) {
        // Flipping the lowest bit pairs -1 with -2, the first being Yes in the initial table.
        value = static_cast<int16_t>(form_items[current_item].value ^ 1);
    } else {
        return 0;
    }
    commit_value(current_item, value);
    return value;
}

namespace {
void edit_remembered(int16_t k, int16_t width, int16_t minimum, int16_t maximum) {
    previous_item = current_item;
    edit_number(current_item, k, width, minimum, maximum);
}
}  // namespace

void edit_wpm(int16_t k) {
    edit_remembered(k, 2, 1, 99);
}
void edit_tone(int16_t k) {
    edit_remembered(k, 5, 20, 16000);
}
void edit_letter_timeout(int16_t k) {
    // The limits are half dots: 4 is 2.0 and 198 is 99.0.
    edit_remembered(k, 4, 4, 198);
}
void edit_space_timeout(int16_t k) {
    edit_remembered(k, 4, 8, 198);
}

void toggle_pacing(int16_t k) {
    previous_item = current_item;
    toggle_yes_no(k);
}

void toggle_help(int16_t k) {
    toggle_yes_no(k);
}

void edit_directory(int16_t k) {
    edit_text(current_item, k);
}
void edit_program_name(int16_t k) {
    edit_text(current_item, k);
}
void edit_macro_name(int16_t k) {
    edit_text(current_item, k);
}
