/*
 * Carries settings between the engine, the setup variables and the form. Loading asks the engine
 * for its values and copies them into the items; the apply handlers send settings back, and the
 * actions save, discard or leave. Texts and blocks pass through the shared engine_buffers, of
 * which the engine gets the offset. Text fields are filled by value_width, so layout_items has to
 * run before init_settings.
 */
#include "form/settings_exchange.h"

#include "engine/gate.h"
#include "engine/operations.h"
#include "form/drawing.h"
#include "form/engine_buffers.h"
#include "form/form_items.h"
#include "form/values.h"
#include "keys/key_map.h"
#include "keys/key_names.h"
#include "screen/text.h"

machine::FarAddress element_ptr{0, 0};

namespace {

// A point and three letters, cut off the names the engine reports: TPK.EXE leaves TPK.
constexpr int16_t EXTENSION_LEN = 4;
constexpr int16_t MACRO_LIMIT_MIN = 64;
constexpr int16_t MACRO_LIMIT_MAX = 8190;
constexpr uint8_t MAX_KEY_COUNT = 2;

uint16_t offset_of(const void* buffer) {
    return buffer_offset(buffer);
}

uint16_t engine_word(uint16_t code, uint16_t a = 0) {
    return static_cast<uint16_t>(engine_call(code, a));
}

// A refused text leaves live_text as it was, so the field keeps its former name.
void load_engine_text(uint16_t code, int16_t i) {
    EngineBuffers& buffers = engine_buffers();
    buffers.engine_text[0] = '\0';  // an engine that writes nothing gives a refused text
    engine_call(code, offset_of(buffers.engine_text));
    buffers.engine_text[ENGINE_TEXT_BYTES] = '\0';
    store_engine_text(buffers.engine_text, i);
}

// Expects the key texts to be built; after a change of key count or interface it has to run again.
void show_key_text() {
    copy_text(key_texts[key_text_index(static_cast<uint16_t>(key_count),
                                       static_cast<uint16_t>(key_interface))],
              form_items[item::keys].value_text);
}

}  // namespace

void init_settings() {
    pending_key = previous_item = current_item = quit_state = 0;
    load_settings();
    form_items[item::wpm].value = wpm;
    form_items[item::tone].value = tone_hz;
    form_items[item::macro_limit].value = macro_limit_kb(macro_limit);
    // Timeouts count half dots and go negated into the item: 6 stands for 3.0 dots and is stored
    // as -6.
    form_items[item::letter_timeout].value = static_cast<int16_t>(-letter_timeout);
    form_items[item::space_timeout].value = static_cast<int16_t>(-space_timeout);
    form_items[item::help].value = help_on ? YES : NO;
}

void load_settings() {
    EngineBuffers& buffers = engine_buffers();
    // Without an engine these settings keep the values setup already has.
    if (engine_present != 0) {
        const uint32_t element = engine_call(ENG_GET_ELEMENT_PTR);
        element_ptr = {static_cast<uint16_t>(element >> 16), static_cast<uint16_t>(element)};
        engine_call(ENG_SNAPSHOT, offset_of(buffers.engine_state));
        read_switches();
        wpm = static_cast<int16_t>(engine_word(ENG_GET_WPM));
        tone_hz = static_cast<int16_t>(engine_word(ENG_GET_TONE));
        letter_timeout = static_cast<int16_t>(engine_word(ENG_GET_LETTER_TIMEOUT));
        space_timeout = static_cast<int16_t>(engine_word(ENG_GET_SPACE_TIMEOUT));
        help_on = static_cast<int16_t>(engine_word(ENG_GET_HELP));
        load_engine_text(ENG_GET_DIRECTORY, item::directory);
        load_engine_text(ENG_GET_PROGRAM_NAME, item::program_name);
        load_engine_text(ENG_GET_MACRO_NAME, item::macro_name);
        macro_limit = static_cast<int16_t>(engine_word(ENG_GET_MACRO_LIMIT));
    }
    engine_call(ENG_GET_KEYMAP, offset_of(&buffers.key_map));
    const uint16_t* words = key_map_words();
    for (uint16_t k = 0; k < KEY_MAP_WORDS; ++k) key_map_backup[k] = words[k];
    // Builds the texts for one and two keys with each interface up front, so later switches just
    // pick one.
    for (uint16_t count = 1; count <= 2; ++count) {
        for (uint16_t interface = 0; interface < INTERFACE_COUNT; ++interface) {
            build_key_text(count, interface, key_texts[key_text_index(count, interface)]);
        }
    }
    show_key_text();
}

// Returns 0 when the interface changed, which tells refresh_switch_items to redraw that item,
// otherwise 1.
uint16_t read_switches() {
    uint8_t* bytes = engine_buffers().switch_buffer;
    // An engine that fills nothing in (an unlinked gate) reports the switches unchanged.
    bytes[0] = static_cast<uint8_t>(key_interface);
    bytes[1] = static_cast<uint8_t>(key_count);
    bytes[2] = static_cast<uint8_t>(code_pacing);
    engine_call(ENG_GET_SWITCHES, offset_of(bytes));
    const int16_t remembered = key_interface;
    // A key count or interface that has no key text or name is not taken: the setting
    // keeps the value setup had.
    if (bytes[0] < INTERFACE_COUNT) key_interface = bytes[0];
    if (bytes[1] >= 1 && bytes[1] <= MAX_KEY_COUNT) key_count = bytes[1];
    code_pacing = bytes[2];
    // Interface 0 is stored as -1 and 1 as -2; negated again below, it gives the number from 1
    // that update_value_text gets.
    form_items[item::interface].value = static_cast<int16_t>(-(key_interface + 1));
    form_items[item::key_count].value = key_count;
    form_items[item::pacing].value = code_pacing ? YES : NO;
    if (key_interface != remembered) {
        update_value_text(item::interface,
                          static_cast<int16_t>(-form_items[item::interface].value));
        return 0;
    }
    return 1;
}

uint16_t store_engine_text(char* text, int16_t i) {
    auto n = static_cast<int16_t>(text_len(text));
    TextField& field = text_field_of(i);
    if (i == item::directory) {
        if (n == 2 && text[1] == ':') {
            text[2] = '\\';
            text[3] = '\0';
            n = 3;
        }
    } else {
        // Shorter texts give a negative count, which the length check below refuses before it is
        // used.
        n = static_cast<int16_t>(n - EXTENSION_LEN);  // the extension, whatever it is
    }
    if (n < field.min_len || n > field.max_len) return 0;
    const int16_t width = form_items[i].value_width;
    fill_bytes(field.live_text, ' ', static_cast<uint16_t>(width - n));
    for (int16_t k = 0; k < n; ++k) field.live_text[width - n + k] = text[k];
    field.live_text[width] = '\0';
    return 1;
}

void refresh_switch_items() {
    // read_switches fetches what the engine holds, so the lines below show its state rather than
    // what setup asked for.
    if (read_switches() == 0) redraw_item(item::interface);
    engine_call(ENG_SET_KEYMAP, offset_of(&engine_buffers().key_map));
    show_key_text();
    redraw_item(item::keys);
    write_pacing_yes_no();
    update_pacing_prompt();
    set_edit_offset(item::pacing, form_items[item::pacing].value_text);
    redraw_item(item::pacing);
}

// Joins C:\TAPKY, TPK and .EXE to C:\TAPKY\TPK.EXE. Leading blanks are skipped since live_text is
// right-aligned; out needs room for the three parts, a backslash and the zero.
void build_path(const char* directory, const char* name, char* out, const char* extension) {
    while (*directory == ' ') ++directory;
    uint16_t length = copy_text(directory, out);
    if (length == 0 || out[length - 1] != '\\') {
        out[length++] = '\\';
        out[length] = '\0';
    }
    while (*name == ' ') ++name;
    length = static_cast<uint16_t>(length + copy_text(name, out + length));
    copy_text(extension, out + length);
}

void apply_switches() {
    engine_call(ENG_SYNC);
    engine_call(ENG_SET_SWITCHES, static_cast<uint16_t>(key_interface),
                static_cast<uint16_t>(key_count), static_cast<uint16_t>(code_pacing));
    refresh_switch_items();
}

void apply_key_map() {
    engine_call(ENG_SET_KEYMAP, offset_of(&engine_buffers().key_map));
}
void apply_wpm() {
    engine_call(ENG_SET_WPM, static_cast<uint16_t>(wpm));
}
void apply_tone() {
    engine_call(ENG_SET_TONE, static_cast<uint16_t>(tone_hz));
}
void apply_letter_timeout() {
    engine_call(ENG_SET_LETTER_TIMEOUT, static_cast<uint16_t>(letter_timeout));
}
void apply_space_timeout() {
    engine_call(ENG_SET_SPACE_TIMEOUT, static_cast<uint16_t>(space_timeout));
}
void apply_help() {
    engine_call(help_on ? ENG_HELP_ON : ENG_HELP_OFF);
}

// The directory is part of both paths, so a change of it sends both.
void apply_paths() {
    apply_program_path();
    apply_macro_path();
}

void apply_program_path() {
    char* path = engine_buffers().program_path;
    build_path(text_fields[0].live_text, text_fields[1].live_text, path, ".EXE");
    engine_call(ENG_SET_PROGRAM_PATH, offset_of(path));
}

void apply_macro_path() {
    char* path = engine_buffers().macro_path;
    build_path(text_fields[0].live_text, text_fields[2].live_text, path, ".TPM");
    engine_call(ENG_SET_MACRO_PATH, offset_of(path));
}

void apply_macro_limit() {
    // Clamps the shared variable itself, so setup keeps the same limit it sends to the engine.
    if (macro_limit < MACRO_LIMIT_MIN) macro_limit = MACRO_LIMIT_MIN;
    if (macro_limit > MACRO_LIMIT_MAX) macro_limit = MACRO_LIMIT_MAX;
    engine_call(ENG_SET_MACRO_LIMIT, static_cast<uint16_t>(macro_limit));
}

void apply_nothing() {}

void action_save_only(int16_t) {
    const uint16_t state = offset_of(engine_buffers().engine_state);
    if (engine_word(ENG_SAVE, state) != 0) {
        ok_tone();
        return;
    }
    // The second way to save, tried after the first reported 0; when it works, engine_state is
    // filled anew for a later save.
    if (engine_word(ENG_SAVE_RETRY) == 0) {
        error_tone();
        return;
    }
    engine_call(ENG_SNAPSHOT, state);
    ok_tone();
}

void action_run(int16_t) {
    quit_state = 1;
}

void action_quit(int16_t) {
    engine_call(ENG_DISCARD);
    // Ends the loop like action_run, yet with another value, so that the two can be told apart
    // afterwards.
    quit_state = -1;
}
