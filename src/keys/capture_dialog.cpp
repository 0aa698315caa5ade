/*
 * Assigns keys by capturing them from the user, for the count and interface that the form has
 * selected. choose_keys hands the three words of that interface to a capture function, which
 * overwrites them in the engine's key map and builds the key text from them. A success copies the
 * text into key_texts; a failure puts the saved words back. The capture stands between
 * ENG_CAPTURE_BEGIN and ENG_CAPTURE_END on both paths.
 */
#include "keys/capture_dialog.h"

#include "engine/gate.h"
#include "engine/operations.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/settings_exchange.h"
#include "form/values.h"
#include "keys/key_map.h"
#include "keys/key_names.h"
#include "screen/keyboard.h"
#include "screen/text.h"
#include "screen/timing.h"

namespace {

constexpr char common_prompt[] = "  Activate common dot,dash: ";
constexpr char alternative_prompt[] = "  Activate (optional) alternative: ";
constexpr char dot_prompt[] = "   Activate dot: ";
constexpr char dash_prompt[] = "  Activate dash: ";

// Lets a caught keyboard key land in the BIOS buffer, so that the flush after it keeps the key
// from the form.
constexpr uint16_t SETTLE_MS = 200;

constexpr uint16_t SINGLE = 0;
constexpr uint16_t DOT = 1;
constexpr uint16_t DASH = 2;

// Without an engine the gate answers the argument words; passing none makes every capture 0,
// which ends the dialog on its failure path.
uint16_t capture_key() {
    return static_cast<uint16_t>(engine_call(ENG_CAPTURE_KEY));
}

// Reads the words from the key map, not from a parameter, so a captured key must be stored there
// before this is called.
bool build_text(char* text) {
    return build_key_text(static_cast<uint16_t>(key_count), static_cast<uint16_t>(key_interface),
                          text) != 0;
}

bool capture_one_key(uint16_t* words, char* text) {
    show_prompt_line(common_prompt);
    flush_keys();
    const uint16_t c1 = capture_key();
    ok_tone();
    words[SINGLE] = c1;
    const bool built = build_text(text);
    pause_ms(SETTLE_MS);
    flush_keys();
    if (!built || c1 == 0) return false;
    // A keyboard assignment is one key code; only switch masks can be combined with an
    // alternative.
    if (key_interface == KBD_INTERFACE) return true;

    show_prompt_line(alternative_prompt);
    flush_keys();
    const uint16_t c2 = capture_key();
    pause_ms(SETTLE_MS);
    if (c2 == 0) return true;
    // Masks add up by OR: 0x10 and then 0x20 give 0x30, which is named " Left,Right".
    words[SINGLE] = static_cast<uint16_t>(c1 | c2);
    if (!build_text(text)) {
        words[SINGLE] = c1;
        build_text(text);
    }
    return true;
}

bool capture_two_keys(uint16_t* words, char* text) {
    show_prompt_line(dot_prompt);
    flush_keys();
    const uint16_t d = capture_key();
    if (d == 0) return false;
    words[DOT] = d;
    pause_ms(SETTLE_MS);
    flush_keys();
    ok_tone();
    flush_keys();

    show_prompt_line(dash_prompt);
    const uint16_t e = capture_key();
    pause_ms(SETTLE_MS);
    flush_keys();
    // Dot and dash must differ. The dot word is already overwritten here, and choose_keys restores
    // it.
    if (e == 0 || e == d) return false;
    words[DASH] = e;
    return build_text(text);
}

}  // namespace

void choose_keys(int16_t) {
    previous_item = current_item;
    const auto count = static_cast<uint16_t>(key_count);
    const auto interface = static_cast<uint16_t>(key_interface);
    uint16_t* words = key_map_words() + key_map_base(interface);
    // Copied before the capture, which writes through the same pointer.
    const uint16_t saved[3] = {words[SINGLE], words[DOT], words[DASH]};
    char text[KEY_TEXT_WIDTH + 1];
    fill_bytes(text, ' ', KEY_TEXT_WIDTH);
    text[KEY_TEXT_WIDTH] = '\0';

    engine_call(ENG_CAPTURE_BEGIN);
    const bool caught = count == 1 ? capture_one_key(words, text) : capture_two_keys(words, text);
    if (caught) {
        copy_text(text, key_texts[key_text_index(count, interface)]);
        refresh_switch_items();
        draw_selected_item();
        ok_tone();
        flush_keys();
    } else {
        words[SINGLE] = saved[SINGLE];
        words[DOT] = saved[DOT];
        words[DASH] = saved[DASH];
        refresh_switch_items();
        error_tone();
        flush_keys();
        draw_selected_item();
    }
    engine_call(ENG_CAPTURE_END);
}
