#include "keyer/form_range.h"

namespace keyer {
namespace {

constexpr FormRange numbers(uint16_t minimum, uint16_t maximum) {
    return {minimum, maximum, 0, 0, nullptr};
}
constexpr FormRange text(uint8_t min_len, uint8_t max_len, const char* extension) {
    return {0, 0xFFFF, min_len, max_len, extension};
}

// By Setting; the keymap and the display preference have none: setup shows any value of
// theirs as it is.
constexpr FormRange ranges[] = {
    numbers(1, 2),                // keys
    numbers(0, 9),                // interface
    numbers(0, 1),                // pacing
    {},                           // keymap
    numbers(1, 99),               // wpm
    numbers(20, 16000),           // tone
    numbers(4, 198),              // letter
    numbers(8, 198),              // space
    numbers(0, 1),                // help
    text(2, 18, ""),              // dir
    text(3, 3, ".EXE"),           // name
    text(3, 3, ".TPM"),           // macro
    numbers(64, 8190),            // limit
    {},                           // display
    numbers(IAMBIC_A, IAMBIC_B),  // iambic
};
static_assert(sizeof ranges / sizeof ranges[0] == static_cast<unsigned>(Setting::iambic) + 1);

uint16_t number(const Settings& s, Setting setting) {
    switch (setting) {
        case Setting::keys:
            return s.key_count;
        case Setting::interface:
            return s.key_interface;
        case Setting::pacing:
            return s.code_pacing;
        case Setting::wpm:
            return s.wpm;
        case Setting::tone:
            return s.tone_hz;
        case Setting::letter:
            return s.letter_timeout_half_dots;
        case Setting::space:
            return s.space_timeout_half_dots;
        case Setting::help:
            return s.help_on;
        case Setting::limit:
            return s.macro_limit_paragraphs;
        case Setting::display:
            return s.display;
        case Setting::iambic:
            return s.iambic;
        default:
            return 0;
    }
}

const Text& text_of(const Settings& s, Setting setting) {
    return setting == Setting::dir    ? s.directory
           : setting == Setting::name ? s.program_name
                                      : s.macro_name;
}

}  // namespace

FormRange form_range(Setting setting) {
    return ranges[static_cast<uint8_t>(setting)];
}

bool is_form_text_char(char ch) {
    return (ch >= '0' && ch <= ':') || (ch >= 'A' && ch <= '_') || (ch >= '{' && ch <= '~') ||
           ch == '.';
}

bool in_form_range(const Settings& settings, Setting setting) {
    const FormRange& r = ranges[static_cast<uint8_t>(setting)];
    if (r.extension == nullptr) {
        const uint16_t v = number(settings, setting);
        return v >= r.minimum && v <= r.maximum;
    }
    const Text& t = text_of(settings, setting);
    if (!t.ends_with(r.extension)) return false;
    const uint16_t stem = static_cast<uint16_t>(t.length - Text::text_length(r.extension));
    if (stem < r.min_len || stem > r.max_len) return false;
    for (uint16_t i = 0; i < stem; ++i) {
        if (!is_form_text_char(t.bytes[i])) return false;
    }
    return true;
}

}  // namespace keyer
