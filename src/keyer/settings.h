// The engine's settings as it holds them: a plain record, the same on every host.
#pragma once

#include <cstdint>

namespace keyer {

// The snapshot has room for three texts of this length.
constexpr uint8_t SNAPSHOT_TEXT = 120;
// Longest directory or name the engine keeps: what the snapshot holds, unless a host keeps
// less (the resident DOS engine needs no more than setup's path buffer passes).
#ifndef KEYER_MAX_TEXT
#define KEYER_MAX_TEXT 120
#endif
constexpr uint8_t MAX_TEXT = KEYER_MAX_TEXT;
static_assert(MAX_TEXT <= SNAPSHOT_TEXT, "a text the snapshot cannot hold");

// A text of at most MAX_TEXT bytes; the bytes past its length are always zero, so that two
// equal texts compare equal whole.
struct Text {
    uint8_t length = 0;
    char bytes[MAX_TEXT] = {};

    constexpr Text() = default;
    constexpr Text(const char* s) { assign(s, text_length(s)); }  // NOLINT: literal defaults

    // False, and the text unchanged, when `n` is over MAX_TEXT.
    constexpr bool assign(const char* s, uint16_t n) {
        if (n > MAX_TEXT) return false;
        for (uint16_t i = 0; i < MAX_TEXT; ++i) bytes[i] = i < n ? s[i] : '\0';
        length = static_cast<uint8_t>(n);
        return true;
    }
    constexpr bool ends_with(const char* tail) const {
        const uint16_t n = text_length(tail);
        if (n > length) return false;
        for (uint16_t i = 0; i < n; ++i) {
            if (bytes[length - n + i] != tail[i]) return false;
        }
        return true;
    }
    bool operator==(const Text&) const = default;

    static constexpr uint16_t text_length(const char* s) {
        uint16_t n = 0;
        while (s[n] != '\0') ++n;
        return n;
    }
};

// Keyboard single, dot, dash key codes; switch single, dot, dash bit masks.
struct KeyMap {
    static constexpr uint8_t WORDS = 6;
    uint16_t words[WORDS];

    constexpr uint16_t& operator[](uint8_t i) { return words[i]; }
    constexpr uint16_t operator[](uint8_t i) const { return words[i]; }
    static constexpr uint8_t size() { return WORDS; }
    bool operator==(const KeyMap&) const = default;
};

constexpr uint8_t KBD_INTERFACE = 0;
constexpr uint8_t GAME_INTERFACE = 1;  // then COM1..COM4 2..5, LPT1..LPT4 6..9

// How Iambic keying latches the paddle opposite to the element that sounds.
constexpr uint8_t IAMBIC_A = 0;  // only a press during an element is remembered
constexpr uint8_t IAMBIC_B = 1;  // a paddle closed at any time during an element is

struct Settings {
    uint8_t key_count = 2;
    uint8_t key_interface = KBD_INTERFACE;
    uint8_t code_pacing = 1;
    uint8_t iambic = IAMBIC_A;
    KeyMap key_map{{0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020}};
    uint16_t wpm = 12;
    uint16_t tone_hz = 250;
    uint16_t letter_timeout_half_dots = 6;
    uint16_t space_timeout_half_dots = 12;
    uint16_t help_on = 1;
    Text directory{"C:\\TAPKY"};
    Text program_name{"TPK.EXE"};  // with its extension, as the engine answers it
    Text macro_name{"DEF.TPM"};
    uint16_t macro_limit_paragraphs = 256;
    uint16_t display = 0;  // display preference: scheme high byte, retrace bits low byte

    bool operator==(const Settings&) const = default;
};

}  // namespace keyer
