/*
 * Builds the form's item and text field tables at compile time and lays out the live copies. The
 * labels carry markers, @ before the hotkey letter and brackets around a group of signs, that
 * layout_items strips while it derives hotkeys and columns. It needs the markers in place, so it
 * runs once after loading or after reset_form_items, which brings back the marked texts and clears
 * the shared state. The order of the table is shared by hotkey_letters and the item numbers in the
 * header.
 */
#include "form/form_items.h"

#include "form/editors.h"
#include "form/form_loop.h"
#include "form/settings_exchange.h"
#include "keys/capture_dialog.h"
#include "screen/text.h"
#include "trial/test_setup.h"

// Entry i is the hotkey of item i and a zero closes the list, so char_pos gives the item number
// plus one.
char hotkey_letters[ITEM_COUNT + 1];
char plain_pacing_prompt[LABEL_BYTES];

int16_t current_item = 0;
int16_t previous_item = 0;
// 0 keeps the form's loop running; action_run sets 1 and action_quit -1.
int16_t quit_state = 0;
// The next key to handle without waiting, 0 for none; editors leave their ending key here.
int16_t pending_key = 0;

namespace {

// A text of exactly `width` characters: `text` padded with blanks behind, or right-aligned
// behind blanks.
template <uint16_t N>
constexpr void put_text(char (&out)[N], const char* text, uint16_t width, bool right_aligned) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    // TPK in 11 places starts at 11 - 3 = 8. The text must not be longer than width, or this wraps
    // to a large offset.
    const uint16_t start = right_aligned ? static_cast<uint16_t>(width - length) : 0;
    for (uint16_t i = 0; i < width; ++i) out[i] = ' ';
    for (uint16_t i = 0; i < length; ++i) out[start + i] = text[i];
    out[width] = '\0';
}

struct ItemText {
    const char* label;
    uint16_t label_len;
    const char* prompt;
    uint16_t prompt_len;
    const char* units;
    const char* value_text;
    uint16_t value_width;
};

constexpr FormItem make_item(ItemText t, int16_t row, uint16_t flags, int16_t value,
                             uint8_t action_col, uint8_t bracket_col, KeyHandler key_handler,
                             ApplyHandler apply_handler) {
    FormItem item{};
    put_text(item.label, t.label, t.label_len, false);
    put_text(item.prompt, t.prompt, t.prompt_len, false);
    put_text(item.units, t.units, 6, false);
    put_text(item.value_text, t.value_text, t.value_width, true);
    item.row = row;
    item.flags = flags;
    item.value = value;
    // Counted on the unpadded text, since the copy in the item is padded to full width: 250 gives
    // 3, which puts the editor's cursor on the 2.
    uint16_t shown = 0;
    while (t.value_text[shown] != '\0') ++shown;
    item.edit_offset = (flags & IF_OFFSET) ? static_cast<int16_t>(shown) : 0;
    item.action_col = action_col;
    item.bracket_col = bracket_col;
    item.key_handler = key_handler;
    item.apply_handler = apply_handler;
    return item;
}

constexpr uint16_t NUMBER = IF_NUMBER | IF_OFFSET | IF_VALUE;
constexpr uint16_t HALVES = IF_NUMBER | IF_HALVES | IF_OFFSET | IF_VALUE;
constexpr uint16_t YESNO = IF_CYCLE | IF_YESNO | IF_OFFSET | IF_VALUE;
constexpr uint16_t TEXT = IF_TEXT | IF_OFFSET | IF_VALUE;

// In the prompts \x1B\x1A are the arrows left and right and \x11\xC4\xD9 the Enter sign;
// \xF9 in label 8 is the small middle dot.
constexpr FormItem initial_items[ITEM_COUNT] = {
    make_item({"  Number of @KEYs", 30, "  Number of KEYs (1 or 2)", 29, "", "2", 11}, 4,
              IF_CYCLE | IF_NUMBER | IF_OFFSET | IF_VALUE, 2, 0, 0, ignore_key, apply_switches),
    make_item(
        {"  KEY switch @Interface", 30, "  KEY switch Interface (\x1B\x1A)", 29, "", "GAME", 11}, 5,
        IF_CYCLE | IF_VALUE, -1, 0, 0, ignore_key, apply_switches),
    make_item(
        {"  @Choose dot+dash KEYs", 30, "  Choose dot+dash KEYs (\x11\xC4\xD9)", 29, "", "", 11}, 6,
        IF_ACTION | IF_VALUE, -1, 0, 0, choose_keys, apply_key_map),
    make_item({"  @Words-per-Minute", 30, "  Words-per-Minute (1-99)", 29, " WPM  ", "12", 11}, 8,
              NUMBER, 12, 0, 0, edit_wpm, apply_wpm),
    make_item({"  Tone @Frequency", 30, "  Tone Frequency (20-16000)", 29, " Hz   ", "250", 11}, 9,
              NUMBER, 250, 0, 0, edit_tone, apply_tone),
    make_item({"  @Letter timeout", 30, "  Letter timeout (2-99)", 29, " dots ", "3.0", 11}, 10,
              HALVES, -6, 0, 0, edit_letter_timeout, apply_letter_timeout),
    make_item({"  @Auto-SPACE timeout", 30, "  Auto-SPACE timeout (4-99)", 29, " dots ", "6.0", 11},
              11, HALVES, -12, 0, 0, edit_space_timeout, apply_space_timeout),
    make_item({"  Code @Pacing", 30, "  Code Pacing", 29, "", "Yes", 11}, 12, YESNO, -1, 0, 0,
              toggle_pacing, apply_switches),
    make_item({"  On-line @Help ([\xF9\xF9\xF9\xF9--])", 30, "  On-line Help (takes 4K)", 29, "",
               "Yes", 11},
              13, YESNO, -1, 0, 1, toggle_help, apply_help),
    make_item({"  TapiKEYER @Directory", 23, "  TapiKEYER Directory", 22, "", "C:\\TAPKY", 18}, 15,
              TEXT, -1, 0, 0, edit_directory, apply_paths),
    make_item({"  TapiKEYER file @Name", 30, "  TapiKEYER file Name", 29, ".EXE  ", "TPK", 11}, 16,
              TEXT, -2, 0, 0, edit_program_name, apply_program_path),
    make_item(
        {"  Default @Macro file name", 30, "  Default Macro file name", 29, ".TPM  ", "DEF", 11},
        17, TEXT, -3, 0, 0, edit_macro_name, apply_macro_path),
    make_item(
        {"  @Biggest macro file size", 30, "  Biggest macro file (1,..128)", 31, " Kb   ", "4", 11},
        18, NUMBER, 4, 0, 0, ignore_key, apply_macro_limit),
    make_item({"  @Save only", 23, "  Save only (\x11\xC4\xD9)", 21, "", "", 11}, 20, IF_ACTION, 0,
              14, 0, action_save_only, apply_nothing),
    make_item({"  @Run", 23, "  Run (\x11\xC4\xD9)", 21, "", "", 11}, 21, IF_ACTION, 0, 14, 0,
              action_run, apply_nothing),
    make_item({"  @Quit, don't save", 25, "  Quit, don't save (\x11\xC4\xD9)", 24, "", "", 11}, 20,
              IF_ACTION, 0, 36, 0, action_quit, apply_nothing),
    make_item({"  @Test this setup", 25, "  Test this setup (\x11\xC4\xD9)", 24, "", "", 11}, 21,
              IF_ACTION, 0, 36, 0, action_test, apply_nothing),
};

// The width has to equal the value width of the text item that owns the field, as edit_text places
// the text by it.
constexpr TextField make_field(const char* text, uint16_t width, int16_t max_len, int16_t min_len) {
    TextField field{};
    put_text(field.live_text, text, width, true);
    put_text(field.saved_text, "", width, true);
    field.max_len = max_len;
    field.min_len = min_len;
    return field;
}

// In the order of the items' values: -1 is entry 0, the directory, -2 the program name and -3 the
// macro name.
constexpr TextField initial_fields[TEXT_FIELD_COUNT] = {
    make_field("C:\\TAPKY", 18, 18, 2),
    make_field("TPK", 11, 3, 3),
    make_field("DEF", 11, 3, 3),
};

}  // namespace

// The tables are loaded with the program; reset_form_items brings them back for a host that
// runs it again, and a program that runs once (a DOS .COM) links no second copy of them.
constinit FormItem form_items[ITEM_COUNT] = {
    initial_items[0],  initial_items[1],  initial_items[2],  initial_items[3],  initial_items[4],
    initial_items[5],  initial_items[6],  initial_items[7],  initial_items[8],  initial_items[9],
    initial_items[10], initial_items[11], initial_items[12], initial_items[13], initial_items[14],
    initial_items[15], initial_items[16],
};
// The list above is written out by hand; with a larger count the missing entries would be zeroed,
// with null handlers.
static_assert(ITEM_COUNT == 17);
constinit TextField text_fields[TEXT_FIELD_COUNT] = {
    initial_fields[0],
    initial_fields[1],
    initial_fields[2],
};
static_assert(TEXT_FIELD_COUNT == 3);

namespace {

// Removes the character at offset `at` of a text, filling the end with `fill`.
void remove_char(char* text, uint16_t at, uint16_t fill) {
    // A zero as fill shortens the text; a blank keeps its length.
    shift_left(text + at, fill);
}

}  // namespace

// Leaves the hotkeys empty and the computed columns zero, so layout_items has to run again before
// the form is drawn.
void reset_form_items() {
    for (int16_t i = 0; i < ITEM_COUNT; ++i) form_items[i] = initial_items[i];
    for (int16_t i = 0; i < TEXT_FIELD_COUNT; ++i) text_fields[i] = initial_fields[i];
    fill_bytes(hotkey_letters, 0, ITEM_COUNT + 1);
    fill_bytes(plain_pacing_prompt, 0, LABEL_BYTES);
    current_item = previous_item = quit_state = pending_key = 0;
}

void layout_items() {
    for (int16_t i = 0; i < ITEM_COUNT; ++i) {
        FormItem& it = form_items[i];
        // In '  Number of @KEYs' the marker is at offset 12; after its removal the same offset
        // holds K, the hotkey.
        const auto k = static_cast<uint16_t>(char_pos('@', it.label) - 1);
        remove_char(it.label, k, 0);
        hotkey_letters[i] = it.label[k];
        // Action items lie at their own column, others at LABEL_COL: for that label 14 + 12 = 26.
        it.hotkey_col = static_cast<int16_t>((it.action_col != 0 ? it.action_col : LABEL_COL) + k);
        it.value_width = static_cast<int16_t>(text_len(it.value_text));
        // Ends the value right before UNITS_COL: 61 - 7 - 11 = 43, so 11 places fill columns 43 to
        // 53.
        it.value_col = static_cast<int16_t>(FORM_RIGHT - 7 - it.value_width);
        // A nonzero entry in the table marks a label with brackets; the true column replaces it
        // below.
        if (it.bracket_col != 0) {
            // Taken after @ is gone, since its removal shifted the label. The help label gives b =
            // 16 and n = 6, hence column 30 and length 6.
            const auto b = static_cast<uint16_t>(char_pos('[', it.label) - 1);
            remove_char(it.label, b, ' ');
            const auto n = static_cast<uint16_t>(char_pos(']', it.label + b) - 1);
            remove_char(it.label, static_cast<uint16_t>(b + n), ' ');
            it.bracket_col = static_cast<uint8_t>(LABEL_COL + b);
            it.bracket_len = static_cast<uint8_t>(n);
        }
    }
    hotkey_letters[ITEM_COUNT] = '\0';
    // Copied here, while the item still has the prompt of the table.
    copy_text(form_items[item::pacing].prompt, plain_pacing_prompt);
}
