#include "terminal/cell_style.h"

#include <array>

namespace terminal {
namespace {

constexpr std::array<uint8_t, 8> ansi_for_pc{0, 4, 2, 6, 1, 5, 3, 7};

// The PC palette (0x00, 0xAA, 0x55, 0xFF levels, brown 0xAA5500) in xterm's 6x6x6 cube and
// grey ramp, nearest entry each.
constexpr std::array<uint8_t, 16> xterm256_for_pc{
    16,  19, 34, 37, 124, 127, 130, 248,  // black blue green cyan red magenta brown grey
    240, 63, 83, 87, 203, 207, 227, 231,  // dark grey, the bright half, white
};

constexpr uint8_t light_grey = 7;
constexpr uint8_t dark_background = 1;  // blue, the darkest colour but black
constexpr uint8_t yellow = 14;
constexpr uint8_t black = 0;
constexpr uint8_t bright = 8;
constexpr uint8_t blink_bit = 0x80;

// The grey a monochrome monitor makes of a PC colour.
int luminance(uint8_t pc) {
    const int level = (pc & bright) ? 0x55 : 0;
    const int r = ((pc & 4) ? 0xAA : 0) + level;
    const int g = (pc == 6 ? 0x55 : ((pc & 2) ? 0xAA : 0)) + level;
    const int b = ((pc & 1) ? 0xAA : 0) + level;
    return 3 * r + 6 * g + b;
}

}  // namespace

ColorDepth depth_for(int colors) {
    if (colors >= 256) return ColorDepth::palette256;
    if (colors >= 16) return ColorDepth::sixteen;
    if (colors >= 8) return ColorDepth::eight;
    return ColorDepth::none;
}

CellStyle colour_style(uint8_t attr, ColorDepth depth) {
    CellStyle s{};
    s.fg = attr & 0x0F;
    s.bg = (attr >> 4) & 0x07;
    s.blink = (attr & blink_bit) != 0;
    switch (depth) {
        case ColorDepth::palette256:
        case ColorDepth::sixteen:
            break;
        case ColorDepth::eight:
            s.bold = (s.fg & bright) != 0;
            s.fg &= 7;
            break;
        case ColorDepth::none:
            // As the greys of a monochrome PC: a background lighter than blue is reverse
            // video, and the two brightest foregrounds, yellow and white, are intense. Light
            // cyan labels thus stay apart from yellow hotkeys and white values, and the red
            // bar of the selection and of the edit field shows.
            s.invisible = s.fg == s.bg;
            s.reverse = !s.invisible && luminance(s.bg) > luminance(dark_background);
            s.bold = !s.invisible && luminance(s.fg) >= luminance(yellow);
            s.fg = light_grey;
            s.bg = black;
            break;
    }
    return s;
}

CellStyle mono_style(uint8_t attr) {
    CellStyle s{};
    s.fg = light_grey;
    s.bg = black;
    const uint8_t fg = attr & 0x07;
    const uint8_t bg = (attr >> 4) & 0x07;
    s.bold = (attr & bright) != 0;
    s.blink = (attr & blink_bit) != 0;
    // The monochrome adapter decodes only these: 0x70 reverse, 0x00 nothing shown, a
    // foreground of 1 underlined; every other attribute is normal video.
    if (bg == 7 && fg == 0) {
        s.reverse = true;
    } else if (bg == 0 && fg == 0) {
        s.invisible = true;
    } else if (fg == 1) {
        s.underline = true;
    }
    return s;
}

int terminal_colour(uint8_t pc_colour, ColorDepth depth) {
    pc_colour &= 0x0F;
    if (depth == ColorDepth::palette256) return xterm256_for_pc[pc_colour];
    return ansi_for_pc[pc_colour & 7] + ((pc_colour & bright) ? 8 : 0);
}

CursorLook cursor_look(uint16_t shape, bool mono) {
    const int start = shape >> 8;
    const int end = shape & 0xFF;
    if (start & 0x20) return CursorLook::hidden;
    const int cell_lines = mono ? 14 : 8;
    const int first = start & 0x1F;
    const int last = end & 0x1F;
    // A start below the end wraps round the cell on a CGA: a cursor of two parts, most of
    // the cell.
    if (first > last) return CursorLook::block;
    return 2 * (last - first + 1) >= cell_lines ? CursorLook::block : CursorLook::underline;
}

}  // namespace terminal
