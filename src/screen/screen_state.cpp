/*
 * Finds out which display is present and fills the shared screen state that the drawing code
 * reads. init_display resets that state, takes mode and columns from the BIOS and settles the
 * cursor shape, then assumes monochrome until the equipment bits, the EGA probe or the ROM checks
 * say otherwise. It must run before any drawing.
 */
#include "screen/screen_state.h"

#include "platform/bios_data.h"
#include "platform/machine.h"

ScreenState screen;

namespace {

constexpr uint16_t EGA_PROBE_BX = 0xFF10;
constexpr uint16_t EGA_PROBE_CX = 0xFFFF;
constexpr uint16_t CO_SIGNATURE = 0x4F43;  // "CO"
constexpr uint16_t EQUIPMENT_VIDEO_BITS = 0x30;
constexpr uint16_t CRT_STATUS_FROM_BASE = 6;

machine::Registers video_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
    machine::Registers r{ax, bx, cx, 0, 0};
    machine::bios_interrupt(0x10, r);
    return r;
}

bool ega_answers() {
    const machine::Registers r = video_call(0x1200, EGA_PROBE_BX, EGA_PROBE_CX);
    // A BIOS without this call leaves the registers as sent, so both must have changed to count as
    // an answer.
    return r.cx != EGA_PROBE_CX && r.bx != EGA_PROBE_BX;
}

bool is_pc_or_xt(uint8_t machine_id) {
    return machine_id == 0xFB || machine_id == 0xFE || machine_id == 0xFF;
}

// A plain colour graphics adapter: snow checking only on the PC and XT classes.
void detect_cga() {
    // This match returns early, leaving snow_check and color_adapter at their reset values.
    if (machine::peek_word(system_rom::segment, system_rom::signature) == CO_SIGNATURE) {
        screen.video_seg = video_memory::color_segment;
        return;
    }
    if (is_pc_or_xt(machine::peek_byte(system_rom::segment, system_rom::machine_id))) {
        screen.snow_check = SNOW_CHECK_ON;
    }
    screen.color_adapter = COLOR_ADAPTER_FOUND;
    screen.video_seg = video_memory::color_segment;
}

}  // namespace

uint16_t fix_cursor_shape() {
    const uint16_t shape = video_call(0x0300).cx;
    const uint8_t start = static_cast<uint8_t>(shape >> 8);
    const uint8_t end = static_cast<uint8_t>(shape);
    // A start line of 32, as in a hidden cursor's 0x2000, fails the range test. STANDARD_CURSOR is
    // let through to be replaced in monochrome mode.
    if (end < 15 && start < 15 && shape != STANDARD_CURSOR) return shape;
    const uint16_t fixed = screen.video_mode == MONO_VIDEO_MODE ? MONO_CURSOR : STANDARD_CURSOR;
    video_call(0x0100, 0, fixed);
    return fixed;
}

void init_display() {
    screen = ScreenState{};
    const machine::Registers mode = video_call(0x0F00);
    screen.video_mode = static_cast<uint8_t>(mode.ax);
    const uint16_t columns = mode.ax >> 8;
    // At 80 columns row_skip is 158 and row_bytes 160.
    screen.row_skip = static_cast<uint16_t>(2 * (columns - 1));
    screen.row_bytes = static_cast<uint16_t>(2 * columns);
    screen.saved_cursor_shape = fix_cursor_shape();
    screen.text_attr = 7;
    screen.video_seg = video_memory::mono_segment;
    screen.status_port = static_cast<uint16_t>(
        machine::peek_word(bios_data::segment, bios_data::crt_base_port) + CRT_STATUS_FROM_BASE);
    if (screen.video_mode == MONO_VIDEO_MODE) return;

    // 0x30 keeps the monochrome defaults and 0x00 is taken as colour unprobed; other values need
    // the probe, since a VGA can report them too.
    switch (machine::peek_word(bios_data::segment, bios_data::equipment_word) &
            EQUIPMENT_VIDEO_BITS) {
        case 0x30:
            return;
        case 0x00:
            break;
        default:
            if (!ega_answers()) {
                detect_cga();
                return;
            }
            break;
    }
    screen.color_adapter = COLOR_ADAPTER_FOUND;
    screen.video_seg = video_memory::color_segment;
}
