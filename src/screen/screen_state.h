// The one record the screen and keyboard layer works from, and display detection.
#pragma once

#include <cstdint>

struct ScreenState {
    uint16_t loops_per_ms;
    uint8_t snow_check;     // 0 or 0xFF: wait for the horizontal retrace before every write
    uint8_t color_adapter;  // 0xFF when a colour display was found
    uint8_t video_mode;
    uint8_t text_attr;
    uint16_t saved_cursor_shape;
    uint16_t status_port;
    uint16_t video_seg;
    int16_t text_col;
    int16_t text_row;
    uint16_t row_bytes;
    uint16_t row_skip;
};

extern ScreenState screen;

constexpr uint8_t SNOW_CHECK_ON = 0xFF;
constexpr uint8_t COLOR_ADAPTER_FOUND = 0xFF;
constexpr uint8_t MONO_VIDEO_MODE = 7;
constexpr uint16_t STANDARD_CURSOR = 0x0607;
constexpr uint16_t MONO_CURSOR = 0x0B0C;

void init_display();
uint16_t fix_cursor_shape();
