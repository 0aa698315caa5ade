/*
 * Runs the setup program from start-up to exit. Both entries end in the same run, which exits the
 * process instead of returning; they differ in whether the static words are first put back. The
 * run sets up the display, attaches the engine, prepares colours, items and settings, and only
 * then enters the form loop.
 */
#include "app/entry.h"

#include "app/command_line.h"
#include "engine/gate.h"
#include "engine/operations.h"
#include "form/colors.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/form_loop.h"
#include "form/settings_exchange.h"
#include "form/values.h"
#include "keys/key_map.h"
#include "platform/machine.h"
#include "screen/output.h"
#include "screen/screen_state.h"

namespace {

constexpr uint16_t ENGINE_ATTACH_WORD = 256;
constexpr uint16_t BOTTOM_ROW = 24;
constexpr uint16_t SCREEN_COLUMNS = 80;
constexpr uint16_t LINE_FEED = 10;

void leave_screen() {
    engine_call(ENG_SYNC);
    set_cursor_shape(screen.saved_cursor_shape);
    if (display_scheme != SCHEME_MONO && quit_state < 0) {
        set_cursor(0, BOTTOM_ROW);
        tty_char(LINE_FEED);
    }
    screen.text_attr = 7;
    screen.text_col = 0;
    screen.text_row = BOTTOM_ROW;
    fill_right(' ', SCREEN_COLUMNS);
    // Leaves the cursor on row 23, above the row just filled with spaces.
    set_cursor(0, BOTTOM_ROW - 1);
}

// What the loaded image cannot hold: the gate points into the code segment, and the key map
// lives in the block shared with the engine.
void prepare_run() {
    reset_engine_gate();
    reset_key_map();
}

[[noreturn]] void run(int argc, char** argv) {
    init_display();
    // Must come before the attach, which takes the two words set here; of several well-formed
    // arguments the last one wins.
    for (int i = 1; i < argc; ++i) scan_engine_argument(argv[i]);
    engine_present = engine_attach(engine_segment, engine_offset, ENGINE_ATTACH_WORD);
    choose_colors();
    layout_items();
    init_settings();
    form_loop();
    leave_screen();
    machine::exit_process(0);
}

}  // namespace

void start_from_loaded_state() {
    engine_segment = 0;
    engine_offset = 0;
    reset_form_items();
    reset_title();
    reset_settings();
    display_scheme = 0;
    element_ptr = {0, 0};
    prepare_run();
}

void program_entry(int argc, char** argv) {
    start_from_loaded_state();
    run(argc, argv);
}

void loaded_program_entry(int argc, char** argv) {
    prepare_run();
    run(argc, argv);
}
