// The engine's settings, and their text form "name = value" shared by the settings file,
// the settings dump and presets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "keyer/settings.h"

namespace enginehost {

using keyer::MAX_TEXT;

// The engine's settings, and beside them the host's own: the devices the switch interfaces
// read (a serial port's modem lines for COM1..COM4, a parallel port's status for LPT1..LPT4).
struct Settings : keyer::Settings {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
    std::string com3 = "/dev/ttyS2";
    std::string com4 = "/dev/ttyS3";
    std::string lpt1 = "/dev/parport0";
    std::string lpt2 = "/dev/parport1";
    std::string lpt3 = "/dev/parport2";
    std::string lpt4 = "/dev/parport3";
    // Where the engine takes its keys and types on Linux: "x11", "evdev" or "setup" (setup's
    // terminal); empty, as built in: chosen by what the desktop has. Left out of the settings'
    // text while empty, so that a file never pins what was only a default.
    std::string keyboard;

    bool operator==(const Settings&) const = default;
    // The device of a switch interface (COM1..LPT4); empty for KBD and GAME.
    const std::string& device(uint8_t interface_number) const;
};

// A text setting as a string.
inline std::string text_of(const keyer::Text& text) {
    return std::string(text.bytes, text.length);
}

// Every setting, one "name = value" a line, in a fixed order.
std::string settings_text(const Settings& settings);

// True when `name` is a setting's name.
bool is_setting(std::string_view name);
// Sets one setting from its text; false with a message for a bad value (the name must be
// one is_setting accepts).
bool set_setting(Settings& settings, std::string_view name, std::string_view value,
                 std::string& error);

// True when the setting named holds a value setup's form can show and set again (the
// editors' bounds, 1 or 2 keys, interfaces 0..9, the path texts' lengths and characters,
// Iambic mode A or B);
// else false with a message. Only the settings file is held to it: presets may play an
// engine that misbehaves.
bool in_form_range(const Settings& settings, std::string_view name, std::string& error);

// True when every setting is in_form_range; else false with the first one's message.
bool settings_ok(const Settings& settings, std::string& error);

// One setting's value as settings_text writes it.
std::string setting_value_text(const Settings& settings, std::string_view name);
// Puts one setting back to its built-in value.
void reset_setting(Settings& settings, std::string_view name);

// The comment a save writes at the top of the settings file: what each name is and the
// units its value is in.
std::string_view settings_file_comment();

// A word in decimal or 0x-prefixed hex, at most `limit`.
bool parse_word(std::string_view text, uint16_t limit, uint16_t& value);

}  // namespace enginehost
