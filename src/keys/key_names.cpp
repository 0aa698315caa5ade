/*
 * Turns the words of a key assignment into the 11-character text the form shows. build_key_text
 * picks the words by count and interface, has each one named as a keyboard code or a switch mask,
 * then aligns and joins the names. Throughout, a naming function's result of 0 means that the word
 * has no name, and one such word makes the whole text undefined.
 */
#include "keys/key_names.h"

#include "keys/key_map.h"
#include "screen/text.h"

namespace {

struct KeyRow {
    uint8_t first_scan;
    const char* characters;  // one a scan code, in order
};

// Rows are runs of consecutive scan codes, so a character's position is its code's offset: the
// second row covers 0x10 to 0x1B. A character added or dropped shifts the keys after it.
constexpr KeyRow keyboard_rows[] = {
    {0x02, "1234567890-="},
    {0x10, "QWERTYUIOP[]"},
    {0x1E, "ASDFGHJKL;'`"},
    {0x2B, "\\ZXCVBNM,./"},
};

struct NamedKey {
    uint8_t scan;
    const char* name;
};

constexpr NamedKey special_keys[] = {
    {0x0F, "Tab"},   {0x2A, "L_Shf"}, {0x36, "R_Shf"}, {0x1D, "L_Ctl"}, {0x38, "L_Alt"},
    {0x39, "SPACE"}, {0x0E, "BkSpc"}, {0x3A, "CapLk"}, {0x57, "<F11>"}, {0x58, "<F12>"},
};

constexpr NamedKey extended_keys[] = {{0x1D, "R_Ctl"}, {0x38, "R_Alt"}};

constexpr uint8_t EXTENDED_PREFIX = 0xE0;
constexpr uint8_t F1_SCAN = 0x3B;
constexpr uint8_t F10_SCAN = 0x44;
constexpr uint16_t LEFT_BITS = 0x50;
constexpr uint16_t RIGHT_BITS = 0xA0;
constexpr uint16_t NAMED_SWITCH_BITS = 0xF0;
constexpr uint16_t NAME_WIDTH = 5;

const char undefined_text[] = " Undefined ";

uint16_t named(const NamedKey* table, uint16_t entries, uint8_t scan, char* out) {
    for (uint16_t i = 0; i < entries; ++i) {
        if (table[i].scan == scan) return copy_text(table[i].name, out);
    }
    return 0;
}

uint16_t row_key_name(uint8_t scan, char* out) {
    for (const KeyRow& row : keyboard_rows) {
        const uint16_t length = text_len(row.characters);
        if (scan >= row.first_scan && scan < row.first_scan + length) {
            // Scan code 0x1F falls in the row from 0x1E at offset 1, which is S, and becomes
            // "<S>".
            return bracket_key_name(static_cast<uint8_t>(row.characters[scan - row.first_scan]),
                                    out);
        }
    }
    return 0;
}

uint16_t name_key(uint16_t interface, uint16_t word, char* out, uint16_t count) {
    return interface == KBD_INTERFACE ? keyboard_key_name(word, out, count)
                                      : switch_key_name(word, out, count);
}

void blank_text(char* text) {
    fill_bytes(text, ' ', KEY_TEXT_WIDTH);
    text[KEY_TEXT_WIDTH] = '\0';
}

}  // namespace

// Values below 0x20 are function key numbers and the others are characters: 10 gives "<F10>", 0x41
// gives "<A>". The result is the length without the terminator.
uint16_t bracket_key_name(uint16_t character, char* out) {
    const auto ch = static_cast<uint8_t>(character);
    char* at = out;
    *at++ = '<';
    if (ch >= 0x20) {
        *at++ = static_cast<char>(ch);
    } else {
        *at++ = 'F';
        at = format_decimal(ch, at, 0);
    }
    *at++ = '>';
    *at = '\0';
    return static_cast<uint16_t>(at - out);
}

uint16_t keyboard_key_name(uint16_t code, char* out, uint16_t count) {
    if (code == 0) return 0;
    const auto scan = static_cast<uint8_t>(code);
    const auto prefix = static_cast<uint8_t>(code >> 8);
    // In scan code set 1 the high bit marks a key's release, and only presses have names.
    if (scan >= 0x80) return 0;
    if (prefix == EXTENDED_PREFIX) {
        // Extended keys serve only in one-key mode.
        if (count > 1) return 0;
        return named(extended_keys, 2, scan, out);
    }
    if (prefix != 0) return 0;
    if (scan >= 0x47 && scan <= 0x49) return 0;  // keypad 7, 8, 9
    if (const uint16_t length = row_key_name(scan, out)) return length;
    // F1 to F10 are consecutive, so 0x3D gives 0x3D - 0x3B + 1 = 3, "<F3>". F11 and F12 lie
    // outside this range and come from the table.
    if (scan >= F1_SCAN && scan <= F10_SCAN) return bracket_key_name(scan - F1_SCAN + 1, out);
    return named(special_keys, sizeof special_keys / sizeof special_keys[0], scan, out);
}

// Each side has two bits, so 0x10, 0x40 and 0x50 are all " Left". With one key both sides may be
// set together; with two keys each word must name exactly one side.
uint16_t switch_key_name(uint16_t mask, char* out, uint16_t count) {
    const bool left = (mask & LEFT_BITS) != 0;
    const bool right = (mask & RIGHT_BITS) != 0;
    if (count == 1) {
        if (left && right) return copy_text(" Left,Right", out);
    } else if ((mask & NAMED_SWITCH_BITS) == 0 || (left && right)) {
        return 0;
    }
    if (left) return copy_text(" Left", out);
    if (right) return copy_text("Right", out);
    return 0;
}

void right_align(char* text, uint16_t width) {
    uint16_t length = text_len(text);
    if (length > width) length = width;
    text[width] = '\0';
    const auto gap = static_cast<uint16_t>(width - length);
    // Copies from the end backwards, since the text moves right within its own buffer and a
    // forward copy would overwrite characters not yet moved.
    for (uint16_t i = length; i > 0; --i) text[i - 1 + gap] = text[i - 1];
    fill_bytes(text, ' ', gap);
}

// Packs the other characters against the right end and moves the blanks to the front: "  <A>:
// <B>" becomes "    <A>:<B>". kept never falls behind the read position, so no unread character is
// lost.
void squeeze_blanks(char* text, uint16_t n) {
    uint16_t kept = n;
    for (uint16_t i = n; i > 0; --i) {
        if (text[i - 1] != ' ') text[--kept] = text[i - 1];
    }
    fill_bytes(text, ' ', kept);
}

uint16_t build_key_text(uint16_t count, uint16_t interface, char* out) {
    const uint16_t* words = key_map_words() + key_map_base(interface);
    char work[KEY_TEXT_WIDTH + 1];
    blank_text(work);
    bool named_all = false;
    if (count == 1) {
        named_all = name_key(interface, words[0], work, count) != 0;
        if (named_all) {
            right_align(work, KEY_TEXT_WIDTH);
            squeeze_blanks(work, KEY_TEXT_WIDTH);
            copy_text(work, out);
        }
    } else {
        char dash[KEY_TEXT_WIDTH + 1];
        blank_text(dash);
        named_all = name_key(interface, words[1], work, count) != 0 &&
                    name_key(interface, words[2], dash, count) != 0;
        if (named_all) {
            right_align(work, NAME_WIDTH);
            right_align(dash, NAME_WIDTH);
            char* at = out;
            // Two names of 5 and the colon fill the 11 characters exactly.
            for (uint16_t i = 0; i < NAME_WIDTH; ++i) *at++ = work[i];
            *at++ = ':';
            for (uint16_t i = 0; i < NAME_WIDTH; ++i) *at++ = dash[i];
            *at = '\0';
            squeeze_blanks(out, KEY_TEXT_WIDTH);
        }
    }
    if (!named_all) copy_text(undefined_text, out);
    return named_all ? 1 : 0;
}
