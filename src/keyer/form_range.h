// What setup's form can show and set again, setting by setting: a number's bounds, or the
// shape of a path text (its length and, for the two names, the extension setup gives them).
// The engine takes no value outside it, so that whatever it saves can be read back and shown.
#pragma once

#include <cstdint>

#include "keyer/settings.h"

namespace keyer {

enum class Setting : uint8_t {
    keys,
    interface,
    pacing,
    keymap,
    wpm,
    tone,
    letter,
    space,
    help,
    dir,
    name,
    macro,
    limit,
    display,
    iambic,
};

struct FormRange {
    uint16_t minimum = 0;
    uint16_t maximum = 0xFFFF;
    uint8_t min_len = 0;  // texts: the length before the extension
    uint8_t max_len = 0;
    const char* extension = nullptr;  // a text's; nullptr: a number
};

FormRange form_range(Setting setting);
// The characters setup's text editor takes.
bool is_form_text_char(char ch);
bool in_form_range(const Settings& settings, Setting setting);
// The same for a value before it is set: a number, or a text of `length` bytes.
bool number_in_range(Setting setting, uint16_t value);
bool text_in_range(Setting setting, const char* text, uint16_t length);

}  // namespace keyer
