/*
 * Turns the engine's display preference into one set of attribute bytes, which the drawing code
 * reads from globals. choose_colors must run before drawing, since the attributes are zero until
 * set_roles copies a table into them. It reads screen.color_adapter, so the adapter must be known
 * by then.
 */
#include "form/colors.h"

#include "engine/gate.h"
#include "engine/operations.h"
#include "screen/screen_state.h"

int16_t display_scheme = 0;
uint8_t attr_backdrop, fill_backdrop, attr_shadow, fill_shadow, attr_frame, attr_title, attr_label,
    attr_hotkey, attr_value, attr_units, attr_select, attr_edit, attr_accent;

namespace {

struct Roles {
    uint8_t backdrop, backdrop_fill, shadow, shadow_fill, frame, title, label, hotkey, value, units,
        select, edit, accent;
};

constexpr Roles color_roles{0x07, 0xB0, 0x07, 0x20, 0x19, 0x1F, 0x1B,
                            0x1E, 0x1F, 0x1B, 0x4F, 0x4E, 0x4B};
constexpr Roles grey_bar_roles{0x07, 0xB1, 0x07, 0x20, 0x19, 0x1F, 0x1B,
                               0x1E, 0x1F, 0x1B, 0x70, 0x74, 0x70};
constexpr Roles mono_roles{0x07, 0x20, 0x07, 0x20, 0x07, 0x0F, 0x07,
                           0x0F, 0x0F, 0x07, 0x70, 0x70, 0x70};

constexpr uint8_t NO_RETRACE_WAIT = 0x40;
constexpr uint8_t RETRACE_WAIT = 0x80;

void set_roles(const Roles& r) {
    attr_backdrop = r.backdrop;
    fill_backdrop = r.backdrop_fill;
    attr_shadow = r.shadow;
    fill_shadow = r.shadow_fill;
    attr_frame = r.frame;
    attr_title = r.title;
    attr_label = r.label;
    attr_hotkey = r.hotkey;
    attr_value = r.value;
    attr_units = r.units;
    attr_select = r.select;
    attr_edit = r.edit;
    attr_accent = r.accent;
}

}  // namespace

void choose_colors() {
    const auto preference = static_cast<uint16_t>(engine_call(ENG_GET_DISPLAY));
    display_scheme = static_cast<int16_t>(preference >> 8);
    const auto retrace = static_cast<uint8_t>(preference);
    // NO_RETRACE_WAIT wins if both bits are set; with neither, snow_check keeps its earlier value.
    // A preference of 0x0340 gives scheme 3 and snow_check 0.
    if (retrace & NO_RETRACE_WAIT) {
        screen.snow_check = 0;
    } else if (retrace & RETRACE_WAIT) {
        screen.snow_check = SNOW_CHECK_ON;
    }
    // Scheme 0 leaves the choice to the adapter; a nonzero scheme from the engine overrides it.
    if (display_scheme == 0) display_scheme = screen.color_adapter ? SCHEME_COLOR : SCHEME_MONO;
    if (display_scheme == SCHEME_COLOR) {
        set_roles(color_roles);
    } else if (display_scheme == SCHEME_GREY_BAR) {
        set_roles(grey_bar_roles);
    } else {
        // Any scheme value other than colour or grey bar gets these roles.
        set_roles(mono_roles);
    }
}
