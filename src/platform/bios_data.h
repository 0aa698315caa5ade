// Where the BIOS, the system ROM and the video adapter keep their state, each named once.
#pragma once

#include <cstdint>

namespace bios_data {

constexpr uint16_t segment = 0x0040;
constexpr uint16_t com_bases = 0x0000;  // four words
constexpr uint16_t lpt_bases = 0x0008;  // three words on most machines, a fourth on some
constexpr uint16_t equipment_word = 0x0010;
constexpr uint16_t shift_flags = 0x0017;
constexpr uint8_t shift_ctrl_alt = 0x0F;  // right Shift, left Shift, Ctrl, Alt
constexpr uint16_t keyboard_head = 0x001A;
constexpr uint16_t keyboard_tail = 0x001C;
constexpr uint16_t keyboard_buffer = 0x001E;
constexpr uint16_t keyboard_buffer_end = 0x003E;  // one past the last slot
constexpr uint16_t video_mode = 0x0049;
constexpr uint16_t video_columns = 0x004A;
constexpr uint16_t cursor_position_page0 = 0x0050;  // low byte column, high byte row
constexpr uint16_t cursor_shape = 0x0060;           // low byte end line, high byte start line
constexpr uint16_t active_page = 0x0062;
constexpr uint16_t crt_base_port = 0x0063;
constexpr uint16_t timer_ticks = 0x006C;  // dword
constexpr uint16_t timer_overflow = 0x0070;
// Where an AT BIOS keeps the keyboard ring's bounds, when it moves it from its default.
constexpr uint16_t keyboard_ring_start = 0x0080;
constexpr uint16_t keyboard_ring_end = 0x0082;
constexpr uint16_t keyboard_flags3 = 0x0096;
constexpr uint8_t last_was_e0 = 0x02;

}  // namespace bios_data

namespace system_rom {

constexpr uint16_t segment = 0xF000;
constexpr uint16_t signature = 0xFFEA;  // "CO" on some colour machines
constexpr uint16_t machine_id = 0xFFFE;

}  // namespace system_rom

namespace video_memory {

constexpr uint16_t mono_segment = 0xB000;
constexpr uint16_t color_segment = 0xB800;

}  // namespace video_memory
