#include "enginehost/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <variant>

#include "enginehost/printable.h"
#include "keyer/form_range.h"

namespace enginehost {
namespace {

using keyer::KeyMap;
using keyer::Setting;
using keyer::Text;

// The Iambic mode, written as its letter.
struct Mode {
    uint8_t keyer::Settings::*member;
};

// One of a few words, or none given.
struct Choice {
    std::string Settings::*member;
    std::string_view words;  // blank-separated
};

using Member = std::variant<uint8_t Settings::*, uint16_t Settings::*, Text Settings::*,
                            KeyMap Settings::*, Mode, std::string Settings::*, Choice>;

// The bounds themselves are the engine's (keyer/form_range.h); the file says them in these
// units.
struct Field {
    std::string_view name;
    Member member;
    bool hex;  // written in hex: words that are bit patterns
    Setting setting;
    const char* unit = "";     // what the file counts in
    const char* meaning = "";  // the range in the units a person knows, where they differ
};

// In the order of the settings dump; the Iambic mode came last and stays there.
const Field fields[] = {
    {"keys", &Settings::key_count, false, Setting::keys},
    {"interface", &Settings::key_interface, false, Setting::interface},
    {"pacing", &Settings::code_pacing, false, Setting::pacing},
    {"keymap", &Settings::key_map, true, Setting::keymap},
    {"wpm", &Settings::wpm, false, Setting::wpm},
    {"tone", &Settings::tone_hz, false, Setting::tone, " Hz"},
    {"letter", &Settings::letter_timeout_half_dots, false, Setting::letter, " half dots",
     "2.0 to 99.0 dots"},
    {"space", &Settings::space_timeout_half_dots, false, Setting::space, " half dots",
     "4.0 to 99.0 dots"},
    {"help", &Settings::help_on, false, Setting::help},
    {"dir", &Settings::directory, false, Setting::dir},
    {"name", &Settings::program_name, false, Setting::name},
    {"macro", &Settings::macro_name, false, Setting::macro},
    {"limit", &Settings::macro_limit_paragraphs, false, Setting::limit, " paragraphs",
     "of 16 bytes: 1024 to 131040 bytes"},
    {"display", &Settings::display, true, Setting::display},
    {"iambic", Mode{&Settings::iambic}, false, Setting::iambic},
    // The host's devices: setup never sees them, so the form has no range for them.
    {"com1", &Settings::com1, false, Setting::keymap},
    {"com2", &Settings::com2, false, Setting::keymap},
    {"com3", &Settings::com3, false, Setting::keymap},
    {"com4", &Settings::com4, false, Setting::keymap},
    {"lpt1", &Settings::lpt1, false, Setting::keymap},
    {"lpt2", &Settings::lpt2, false, Setting::keymap},
    {"lpt3", &Settings::lpt3, false, Setting::keymap},
    {"lpt4", &Settings::lpt4, false, Setting::keymap},
    {"keyboard", Choice{&Settings::keyboard, "x11 evdev setup"}, false, Setting::keymap},
};

constexpr std::string_view form_text_chars = "0-9 A-Z : . [ \\ ] ^ _ { | } ~";

const Field* find_field(std::string_view name) {
    for (const Field& f : fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// "4..198 half dots (2.0 to 99.0 dots)"
std::string range_text(const Field& f, bool with_unit = true) {
    const keyer::FormRange r = keyer::form_range(f.setting);
    std::string text = std::to_string(r.minimum) + ".." + std::to_string(r.maximum);
    if (with_unit) text += f.unit;
    if (*f.meaning != '\0') text += std::string(" (") + f.meaning + ")";
    return text;
}

char mode_letter(uint8_t mode) {
    return static_cast<char>('A' + mode);
}

std::string word_text(unsigned value, bool hex) {
    if (!hex) return std::to_string(value);
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", value);
    return buf;
}

bool one_of(std::string_view words, std::string_view word) {
    while (!words.empty()) {
        const size_t blank = words.find(' ');
        if (words.substr(0, blank) == word) return true;
        words.remove_prefix(blank == words.npos ? words.size() : blank + 1);
    }
    return false;
}

bool text_ok(std::string_view text, std::string& error) {
    if (text.size() > MAX_TEXT) {
        error = "longer than " + std::to_string(MAX_TEXT) + " characters";
        return false;
    }
    for (char ch : text) {
        if (static_cast<uint8_t>(ch) < 0x20) {
            error = "holds a control character";
            return false;
        }
    }
    // The settings file could not carry them: its values are trimmed.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) {
        error = "begins or ends with a blank";
        return false;
    }
    return true;
}

}  // namespace

bool parse_word(std::string_view text, uint16_t limit, uint16_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (ec != std::errc{} || end != text.data() + text.size() || number > limit) return false;
    value = static_cast<uint16_t>(number);
    return true;
}

namespace {

void append_value(std::string& out, const Settings& settings, const Field& f) {
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), Mode>) {
                out += mode_letter(settings.*member.member);
                return;
            } else if constexpr (std::is_same_v<decltype(member), Choice>) {
                out += settings.*member.member;
                return;
            } else {
                const auto& v = settings.*member;
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    out += v;
                } else if constexpr (std::is_same_v<V, Text>) {
                    out += text_of(v);
                } else if constexpr (std::is_same_v<V, KeyMap>) {
                    for (size_t i = 0; i < v.size(); ++i) {
                        if (i > 0) out += ',';
                        out += word_text(v[i], true);
                    }
                } else {
                    out += word_text(v, f.hex);
                }
            }
        },
        f.member);
}

}  // namespace

std::string settings_text(const Settings& settings) {
    std::string out;
    for (const Field& f : fields) {
        if (const Choice* c = std::get_if<Choice>(&f.member); c && (settings.*c->member).empty()) {
            continue;
        }
        out += f.name;
        out += " = ";
        append_value(out, settings, f);
        out += '\n';
    }
    return out;
}

std::string setting_value_text(const Settings& settings, std::string_view name) {
    std::string out;
    if (const Field* f = find_field(name)) append_value(out, settings, *f);
    return out;
}

void reset_setting(Settings& settings, std::string_view name) {
    const Field* f = find_field(name);
    if (f == nullptr) return;
    static const Settings built_in;
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), Mode> ||
                          std::is_same_v<decltype(member), Choice>) {
                settings.*member.member = built_in.*member.member;
            } else {
                settings.*member = built_in.*member;
            }
        },
        f->member);
}

std::string_view settings_file_comment() {
    return "# TapiKEYER engine settings, one \"name = value\" a line. Each save writes this "
           "comment\n"
           "# afresh and the values in their lines; comments of your own stay where they are.\n"
           "#   keys       the number of keys, 1 or 2\n"
           "#   interface  where the keys are: 0 KBD (the keyboard), 1 GAME (the game port),\n"
           "#              2..5 COM1..COM4 (serial lines), 6..9 LPT1..LPT4 (parallel ports)\n"
           "#   pacing     Code Pacing: 1 Yes (two keys: Iambic), 0 No (two keys: Bug)\n"
           "#   keymap     six words: the keyboard's one-key, dot and dash keys as scan codes\n"
           "#              (0xE0 in the high byte for an extended key), then the switches'\n"
           "#              one-key, dot and dash masks (0x10 or 0x40 the left switch, 0x20 or\n"
           "#              0x80 the right)\n"
           "#   wpm        the speed, in words per minute\n"
           "#   tone       the tone, in Hz\n"
           "#   letter     the letter timeout, in half dots (8 is 4.0 dots)\n"
           "#   space      the Auto-SPACE timeout, in half dots\n"
           "#   help       on-line help: 1 Yes, 0 No\n"
           "#   dir        the engine's directory\n"
           "#   name       the engine's file name\n"
           "#   macro      the default macro file's name\n"
           "#   limit      the biggest macro file, in paragraphs of 16 bytes\n"
           "#   display    the display: the scheme in the high byte (0: by the adapter); in the\n"
           "#              low byte 0x40 no wait for the retrace, 0x80 a wait\n"
           "#   iambic     the Iambic mode, A or B\n"
           "#   com1..com4, lpt1..lpt4  the devices of the serial lines and parallel ports\n"
           "#   keyboard   where the engine takes its keys and types on Linux: x11 (the X\n"
           "#              display), evdev (the keyboards' event devices), setup (setup's\n"
           "#              terminal); left out, x11 where there is a display, else evdev\n"
           "#              where the devices open, else setup\n"
           "# (the end of the comment each save writes)\n";
}

bool is_setting(std::string_view name) {
    return find_field(name) != nullptr;
}

bool set_setting(Settings& settings, std::string_view name, std::string_view value,
                 std::string& error) {
    const Field* f = find_field(name);
    if (f == nullptr) {
        error = "unknown setting '" + printable(name) + "'";
        return false;
    }
    // Built by appending: "'" + std::string trips GCC 12's false -Wrestrict (GCC bug 105329)
    // in optimised builds.
    std::string quoted(1, '\'');
    quoted += printable(value);
    quoted += '\'';
    return std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), Mode>) {
                if (value.size() != 1 || (value[0] != 'A' && value[0] != 'B')) {
                    error = std::string(name) + " needs A or B (Iambic mode A or mode B), not " +
                            quoted;
                    return false;
                }
                settings.*member.member = static_cast<uint8_t>(value[0] - 'A');
                return true;
            } else if constexpr (std::is_same_v<decltype(member), Choice>) {
                if (!one_of(member.words, value)) {
                    std::string words(member.words);
                    std::replace(words.begin(), words.end(), ' ', '|');
                    error = std::string(name) + " needs " + words + ", not " + quoted;
                    return false;
                }
                settings.*member.member = std::string(value);
                return true;
            } else {
                auto& v = settings.*member;
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    std::string why;
                    if (value.empty()) why = "needs a device's path";
                    if (why.empty() && !text_ok(value, why)) why.insert(0, "path ");
                    if (!why.empty()) {
                        error = std::string(name) + " " + why;
                        return false;
                    }
                    v = std::string(value);
                } else if constexpr (std::is_same_v<V, Text>) {
                    std::string why;
                    if (!text_ok(value, why)) {
                        error = std::string(name) + " " + why;
                        return false;
                    }
                    v.assign(value.data(), static_cast<uint16_t>(value.size()));
                } else if constexpr (std::is_same_v<V, KeyMap>) {
                    V words{};
                    size_t at = 0;
                    for (uint8_t i = 0; i < words.size(); ++i) {
                        const size_t comma = value.find(',', at);
                        const bool last = i + 1 == words.size();
                        if ((comma == std::string_view::npos) != last ||
                            !parse_word(value.substr(at, last ? value.npos : comma - at), 0xFFFF,
                                        words[i])) {
                            error =
                                "keymap needs six words 0..0xFFFF separated by commas (the "
                                "keyboard's one-key, dot and dash key codes, then the switches' "
                                "one-key, dot and dash masks), not " +
                                quoted;
                            return false;
                        }
                        at = comma + 1;
                    }
                    v = words;
                } else {
                    constexpr auto limit = static_cast<uint16_t>(std::numeric_limits<V>::max());
                    uint16_t word = 0;
                    if (!parse_word(value, limit, word)) {
                        // A count of units, which a fraction or a unit name does not fit.
                        error = *f->meaning != '\0'
                                    ? std::string(name) + " needs a whole number of" + f->unit +
                                          ": " + range_text(*f, false) + ", not " + quoted
                                    : std::string(name) + " needs a number 0.." +
                                          std::to_string(limit) + " (decimal or 0x hex), not " +
                                          quoted;
                        return false;
                    }
                    v = static_cast<V>(word);
                }
                return true;
            }
        },
        f->member);
}

}  // namespace enginehost

namespace enginehost {

bool in_form_range(const Settings& settings, std::string_view name, std::string& error) {
    const Field* f = find_field(name);
    if (f == nullptr || keyer::in_form_range(settings, f->setting)) return true;
    const keyer::FormRange r = keyer::form_range(f->setting);
    if (r.extension == nullptr) {
        const unsigned v = std::visit(
            [&](auto member) -> unsigned {
                if constexpr (std::is_same_v<decltype(member), Mode>) {
                    return settings.*member.member;
                } else if constexpr (std::is_same_v<decltype(member), Choice>) {
                    return 0;
                } else {
                    using V = std::decay_t<decltype(settings.*member)>;
                    if constexpr (std::is_integral_v<V>) return settings.*member;
                    return 0;
                }
            },
            f->member);
        error = std::string(name) + " = " + std::to_string(v) +
                " is outside the range setup takes, " + range_text(*f);
        return false;
    }
    const Text& v = settings.*std::get<Text Settings::*>(f->member);
    const std::string_view extension = r.extension;
    error =
        std::string(name) + " '" + printable(text_of(v)) + "' is not what setup takes: " +
        (r.min_len == r.max_len ? std::to_string(r.min_len)
                                : std::to_string(r.min_len) + ".." + std::to_string(r.max_len)) +
        " of the characters " + std::string(form_text_chars);
    if (!extension.empty()) error += ", then " + std::string(extension);
    return false;
}

}  // namespace enginehost

namespace enginehost {

bool settings_ok(const Settings& settings, std::string& error) {
    for (const Field& f : fields) {
        if (!in_form_range(settings, f.name, error)) return false;
    }
    return true;
}

}  // namespace enginehost

namespace enginehost {

const std::string& Settings::device(uint8_t interface_number) const {
    static const std::string none;
    const std::string* devices[] = {&com1, &com2, &com3, &com4, &lpt1, &lpt2, &lpt3, &lpt4};
    const int i = interface_number - 2;  // COM1 is 2
    return i >= 0 && i < 8 ? *devices[i] : none;
}

}  // namespace enginehost
