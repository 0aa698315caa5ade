// The engine's settings, and their text form "name = value" shared by the settings file,
// the settings dump and presets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace simengine {

// Longest directory or name the engine keeps; the snapshot has room for three of them.
constexpr size_t MAX_TEXT = 120;

struct Settings {
    uint8_t key_count = 2;
    uint8_t key_interface = 0;  // 0 KBD, 1 GAME, 2..5 COM1..4, 6..9 LPT1..4
    uint8_t code_pacing = 1;
    // Keyboard single, dot, dash key codes; switch single, dot, dash bit masks.
    std::array<uint16_t, 6> key_map{0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020};
    uint16_t wpm = 12;
    uint16_t tone_hz = 250;
    uint16_t letter_timeout_half_dots = 6;
    uint16_t space_timeout_half_dots = 12;
    uint16_t help_on = 1;
    std::string directory = "C:\\TAPKY";
    std::string program_name = "TPK.EXE";  // with its extension, as the engine answers it
    std::string macro_name = "DEF.TPM";
    uint16_t macro_limit_paragraphs = 256;
    uint16_t display = 0;  // display preference: scheme high byte, retrace bits low byte

    bool operator==(const Settings&) const = default;
};

// Every setting, one "name = value" a line, in a fixed order.
std::string settings_text(const Settings& settings);

// True when `name` is a setting's name.
bool is_setting(std::string_view name);
// Sets one setting from its text; false with a message for a bad value (the name must be
// one is_setting accepts).
bool set_setting(Settings& settings, std::string_view name, std::string_view value,
                 std::string& error);

// True when the setting named holds a value setup's form can show and set again (the
// editors' bounds, 1 or 2 keys, interfaces 0..9, the path texts' lengths and characters);
// else false with a message. Only the settings file is held to it: presets may play an
// engine that misbehaves.
bool in_form_range(const Settings& settings, std::string_view name, std::string& error);

// True when every setting is in_form_range; else false with the first one's message.
bool settings_ok(const Settings& settings, std::string& error);

// A word in decimal or 0x-prefixed hex, at most `limit`.
bool parse_word(std::string_view text, uint16_t limit, uint16_t& value);

}  // namespace simengine
