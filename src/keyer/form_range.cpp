/*
 * Checks a setting's value against one table row, picked by using the Setting as the index.
 * Numbers are held to inclusive bounds; texts are split into a stem and an extension and tested
 * for stem length, exact extension and allowed characters. The same checks serve a value not yet
 * stored and, through number and text_of, one already in Settings. No state is kept, so calls may
 * come in any order.
 */
#include "keyer/form_range.h"

namespace keyer {
namespace {

// A range as the table keeps it, small for the resident engine: a text's extension by its
// number in `extensions`, 0 for a number.
struct Range {
    uint16_t minimum;
    uint16_t maximum;
    uint8_t min_len;
    uint8_t max_len;
    uint8_t extension;
};

// Entry 0 has to stay nullptr: in_form_range takes extension 0 as the mark of a number, and
// form_range hands the nullptr on as that mark.
constexpr const char* extensions[] = {nullptr, "", ".EXE", ".TPM"};

constexpr Range numbers(uint16_t minimum, uint16_t maximum) {
    return {minimum, maximum, 0, 0, 0};
}
constexpr Range text(uint8_t min_len, uint8_t max_len, uint8_t extension) {
    return {0, 0xFFFF, min_len, max_len, extension};
}
constexpr Range any = {0, 0xFFFF, 0, 0, 0};

// By Setting; the keymap and the display preference have none: setup shows any value of
// theirs as it is.
constexpr Range ranges[] = {
    numbers(1, 2),                // keys
    numbers(0, 9),                // interface
    numbers(0, 1),                // pacing
    any,                          // keymap
    numbers(1, 99),               // wpm
    numbers(20, 16000),           // tone
    numbers(4, 198),              // letter
    numbers(8, 198),              // space
    numbers(0, 1),                // help
    text(2, 18, 1),               // dir
    text(3, 3, 2),                // name
    text(3, 3, 3),                // macro
    numbers(64, 8190),            // limit
    any,                          // display
    numbers(IAMBIC_A, IAMBIC_B),  // iambic
};
// Catches a missing or surplus row, but not two rows swapped; iambic has to stay the last Setting
// for the count to hold.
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
        // The keymap ends here; its row admits 0 to 0xFFFF, so this 0 passes.
        default:
            return 0;
    }
}

// Anything but dir or name yields macro_name, so the caller has to sort out the numbers first.
const Text& text_of(const Settings& s, Setting setting) {
    return setting == Setting::dir    ? s.directory
           : setting == Setting::name ? s.program_name
                                      : s.macro_name;
}

}  // namespace

FormRange form_range(Setting setting) {
    const Range& r = ranges[static_cast<uint8_t>(setting)];
    return {r.minimum, r.maximum, r.min_len, r.max_len, extensions[r.extension]};
}

// Capitals, digits, colon, backslash and dot pass; lower case, space, slash and hyphen do not.
bool is_form_text_char(char ch) {
    return (ch >= '0' && ch <= ':') || (ch >= 'A' && ch <= '_') || (ch >= '{' && ch <= '~') ||
           ch == '.';
}

bool number_in_range(Setting setting, uint16_t value) {
    const Range& r = ranges[static_cast<uint8_t>(setting)];
    return value >= r.minimum && value <= r.maximum;
}

bool text_in_range(Setting setting, const char* text, uint16_t length) {
    const Range& r = ranges[static_cast<uint8_t>(setting)];
    const char* extension = extensions[r.extension];
    const uint16_t ext = Text::text_length(extension);
    // Comes before the subtraction, which for 2 bytes against a 4-byte extension would wrap to
    // 65534.
    if (length < ext) return false;
    const uint16_t stem = static_cast<uint16_t>(length - ext);
    if (stem < r.min_len || stem > r.max_len) return false;
    for (uint16_t i = 0; i < ext; ++i) {
        // Case counts: for name, ABC.EXE has a stem of 3 and passes, while ABC.exe fails here at
        // the e.
        if (text[stem + i] != extension[i]) return false;
    }
    for (uint16_t i = 0; i < stem; ++i) {
        if (!is_form_text_char(text[i])) return false;
    }
    return true;
}

bool in_form_range(const Settings& settings, Setting setting) {
    if (ranges[static_cast<uint8_t>(setting)].extension == 0) {
        return number_in_range(setting, number(settings, setting));
    }
    const Text& t = text_of(settings, setting);
    return text_in_range(setting, t.bytes, t.length);
}

}  // namespace keyer
