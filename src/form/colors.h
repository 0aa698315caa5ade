// The display scheme and the attribute roles the form is drawn with.
#pragma once

#include <cstdint>

constexpr int16_t SCHEME_COLOR = 1;
constexpr int16_t SCHEME_MONO = 2;
constexpr int16_t SCHEME_GREY_BAR = 3;

extern int16_t display_scheme;

// Attribute bytes; the fill_ roles hold a character code.
extern uint8_t attr_backdrop, fill_backdrop, attr_shadow, fill_shadow, attr_frame, attr_title,
    attr_label, attr_hotkey, attr_value, attr_units, attr_select, attr_edit, attr_accent;

// Scheme and roles from the engine's display preference; may overrule snow checking.
void choose_colors();
