#include "keyer/form_range.h"

namespace keyer {
namespace {

constexpr FormRange numbers(uint16_t minimum, uint16_t maximum) {
    return {minimum, maximum, 0, 0, nullptr};
}
constexpr FormRange text(uint8_t min_len, uint8_t max_len, const char* extension) {
    return {0, 0xFFFF, min_len, max_len, extension};
}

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

const Text* text_of(const Settings& s, Setting setting) {
    switch (setting) {
        case Setting::dir:
            return &s.directory;
        case Setting::name:
            return &s.program_name;
        case Setting::macro:
            return &s.macro_name;
        default:
            return nullptr;
    }
}

}  // namespace

FormRange form_range(Setting setting) {
    switch (setting) {
        case Setting::keys:
            return numbers(1, 2);
        case Setting::interface:
            return numbers(0, 9);
        case Setting::pacing:
            return numbers(0, 1);
        case Setting::wpm:
            return numbers(1, 99);
        case Setting::tone:
            return numbers(20, 16000);
        case Setting::letter:
            return numbers(4, 198);
        case Setting::space:
            return numbers(8, 198);
        case Setting::help:
            return numbers(0, 1);
        case Setting::dir:
            return text(2, 18, "");
        case Setting::name:
            return text(3, 3, ".EXE");
        case Setting::macro:
            return text(3, 3, ".TPM");
        case Setting::limit:
            return numbers(64, 8190);
        case Setting::iambic:
            return numbers(IAMBIC_A, IAMBIC_B);
        case Setting::keymap:
        case Setting::display:
            break;  // setup shows any value of theirs as it is
    }
    return {};
}

bool is_form_text_char(char ch) {
    return (ch >= '0' && ch <= ':') || (ch >= 'A' && ch <= '_') || (ch >= '{' && ch <= '~') ||
           ch == '.';
}

bool in_form_range(const Settings& settings, Setting setting) {
    const FormRange r = form_range(setting);
    const Text* t = text_of(settings, setting);
    if (t == nullptr) {
        const uint16_t v = number(settings, setting);
        return v >= r.minimum && v <= r.maximum;
    }
    if (!t->ends_with(r.extension)) return false;
    const uint16_t stem = static_cast<uint16_t>(t->length - Text::text_length(r.extension));
    if (stem < r.min_len || stem > r.max_len) return false;
    for (uint16_t i = 0; i < stem; ++i) {
        if (!is_form_text_char(t->bytes[i])) return false;
    }
    return true;
}

}  // namespace keyer
