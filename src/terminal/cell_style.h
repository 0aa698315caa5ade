// How a PC text cell looks on a terminal: its attribute byte as colours and video attributes,
// and the BIOS cursor shape as a terminal cursor.
#pragma once

#include <cstdint>

namespace terminal {

// What the terminal can show, from its colour count.
enum class ColorDepth {
    none,        // no colours: bold, reverse and blink, as a monochrome monitor's greys
    eight,       // the eight ANSI colours; the bright half as bold
    sixteen,     // the sixteen ANSI colours, as the terminal's theme has them
    palette256,  // xterm's 256 colours: the PC's own palette, brown included
};

ColorDepth depth_for(int colors);

// PC colours: 0..15 for a foreground, 0..7 for a background.
struct CellStyle {
    uint8_t fg;
    uint8_t bg;
    bool bold;
    bool blink;
    bool underline;
    bool reverse;
    bool invisible;  // shown as a blank (a monochrome display's black on black)

    bool operator==(const CellStyle&) const = default;
};

// A colour text mode's attribute: bits 0..3 foreground, 4..6 background, 7 blink.
CellStyle colour_style(uint8_t attr, ColorDepth depth);
// Mode 7's attribute on a monochrome display: intensity, underline, reverse, blink.
CellStyle mono_style(uint8_t attr);

// The terminal's colour number for a PC colour. The PC orders its colours blue, green, red
// from bit 0; ANSI orders them red, green, blue, so red and blue (and cyan and brown) swap.
int terminal_colour(uint8_t pc_colour, ColorDepth depth);

enum class CursorLook { hidden, underline, block };
// Start scan line in the high byte, end line in the low byte; bit 5 of the start hides it.
CursorLook cursor_look(uint16_t shape, bool mono);

}  // namespace terminal
