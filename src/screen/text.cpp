/*
 * Searches, shifts, copies and formats characters in the caller's buffers. Lengths and positions
 * are 16-bit, and nothing here checks a buffer's size, so the caller must supply the room.
 */
#include "screen/text.h"

uint16_t char_pos(uint16_t ch, const char* text) {
    const char wanted = static_cast<char>(ch);
    // The bound keeps i + 1 within 16 bits, so a match cannot wrap round to 0, the answer for a
    // missing character.
    for (uint16_t i = 0; i < 65534 && text[i] != '\0'; ++i) {
        if (text[i] == wanted) return static_cast<uint16_t>(i + 1);
    }
    return 0;
}

void shift_left(char* text, uint16_t fill) {
    const uint16_t len = text_len(text);
    if (len == 0) return;  // nothing to shift; no caller passes an empty text
    // The last pass copies the NUL into the final place, where fill replaces it; the NUL at
    // text[len] stays. "ABC" with '-' becomes "BC-".
    for (uint16_t i = 0; i < len; ++i) text[i] = text[i + 1];
    text[len - 1] = static_cast<char>(fill);
}

void shift_right(uint16_t ch, char* text) {
    const uint16_t len = text_len(text);
    if (len == 0) return;
    // Runs from the end down, so each character is read before its place is overwritten.
    for (uint16_t i = static_cast<uint16_t>(len - 1); i > 0; --i) text[i] = text[i - 1];
    text[0] = static_cast<char>(ch);
}

uint16_t text_len(const char* text) {
    uint16_t len = 0;
    while (text[len] != '\0') ++len;
    return len;
}

uint16_t copy_text(const char* source, char* destination) {
    uint16_t i = 0;
    while ((destination[i] = source[i]) != '\0') ++i;
    return i;
}

char* fill_bytes(char* buffer, uint16_t ch, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) buffer[i] = static_cast<char>(ch);
    return buffer + count;
}

char* format_decimal(uint16_t value, char* buffer, uint16_t flags) {
    static constexpr uint16_t places[] = {10000, 1000, 100, 10};
    const bool right_aligned = (flags & DECIMAL_RIGHT_ALIGNED) != 0;
    char* at = buffer;
    char* first_digit = nullptr;
    bool digits_begun = false;
    for (uint16_t place : places) {
        if (!digits_begun && value < place) {
            *at = ' ';
            // Left-aligned, the position stays, so the next blank or digit overwrites this one.
            // Right-aligned, 305 becomes two blanks and "305"; its inner 0 is written because
            // digits have begun.
            if (right_aligned) ++at;
            continue;
        }
        if (!digits_begun) first_digit = at;
        digits_begun = true;
        *at++ = static_cast<char>('0' + value / place);
        value = static_cast<uint16_t>(value % place);
    }
    // Values under 10 reach here without a digit, so 0 still gives "0".
    if (!digits_begun) first_digit = at;
    *at++ = static_cast<char>('0' + value);
    return right_aligned ? first_digit : at;
}
