/*
 * Picks the engine's address out of an argument by shape alone: length, at sign and colon are
 * tested first, then each half is decoded into its own global.
 */
#include "app/command_line.h"

uint16_t engine_segment = 0;
uint16_t engine_offset = 0;

namespace {
constexpr uint16_t ARGUMENT_LENGTH = 10;
constexpr uint16_t SEPARATOR_AT = 5;

// Exactly ARGUMENT_LENGTH characters, without counting further than that.
bool has_argument_length(const char* text) {
    for (uint16_t i = 0; i < ARGUMENT_LENGTH; ++i) {
        if (text[i] == '\0') return false;
    }
    return text[ARGUMENT_LENGTH] == '\0';
}

}  // namespace

uint16_t decode_hex_letters(const char* text) {
    uint16_t value = 0;
    for (uint16_t i = 0; i < 4; ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        if (ch < 'A' || ch > 'P') return 0;
        // AJAA gives 0, 9, 0, 0 and so 0x0900.
        value = static_cast<uint16_t>(value * 16 + (ch - 'A'));
    }
    return value;
}

void scan_engine_argument(const char* argument) {
    if (!has_argument_length(argument) || argument[0] != '@' || argument[SEPARATOR_AT] != ':') {
        return;
    }
    // A half with a bad letter becomes 0 without affecting the other half.
    engine_segment = decode_hex_letters(argument + 1);
    engine_offset = decode_hex_letters(argument + SEPARATOR_AT + 1);
}
