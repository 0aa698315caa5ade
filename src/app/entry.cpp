#include "app/entry.h"

#include "app/command_line.h"
#include "engine/gate.h"
#include "engine/operations.h"
#include "platform/machine.h"
#include "screen/output.h"
#include "screen/screen_state.h"

namespace {

constexpr uint16_t ENGINE_ATTACH_WORD = 256;
constexpr uint16_t BOTTOM_ROW = 24;
constexpr uint16_t SCREEN_COLUMNS = 80;

// The words a run starts from, as the loader gives them.
void start_from_loaded_state() {
    engine_segment = 0;
    engine_offset = 0;
    reset_engine_gate();
}

void leave_screen() {
    engine_call(ENG_SYNC);
    set_cursor_shape(screen.saved_cursor_shape);
    screen.text_attr = 7;
    screen.text_col = 0;
    screen.text_row = BOTTOM_ROW;
    fill_right(' ', SCREEN_COLUMNS);
    set_cursor(0, BOTTOM_ROW - 1);
}

}  // namespace

void program_entry(int argc, char** argv) {
    start_from_loaded_state();
    init_display();
    for (int i = 1; i < argc; ++i) scan_engine_argument(argv[i]);
    engine_present = engine_attach(engine_segment, engine_offset, ENGINE_ATTACH_WORD);
    leave_screen();
    machine::exit_process(0);
}
