#include "simengine/settings.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <variant>

namespace simengine {
namespace {

using Member = std::variant<uint8_t Settings::*, uint16_t Settings::*, std::string Settings::*,
                            std::array<uint16_t, 6> Settings::*>;

struct Field {
    std::string_view name;
    Member member;
    bool hex;  // written in hex: words that are bit patterns
};

const Field fields[] = {
    {"keys", &Settings::key_count, false},
    {"interface", &Settings::key_interface, false},
    {"pacing", &Settings::code_pacing, false},
    {"keymap", &Settings::key_map, true},
    {"wpm", &Settings::wpm, false},
    {"tone", &Settings::tone_hz, false},
    {"letter", &Settings::letter_timeout_half_dots, false},
    {"space", &Settings::space_timeout_half_dots, false},
    {"help", &Settings::help_on, false},
    {"dir", &Settings::directory, false},
    {"name", &Settings::program_name, false},
    {"macro", &Settings::macro_name, false},
    {"limit", &Settings::macro_limit_paragraphs, false},
    {"display", &Settings::display, true},
};

const Field* find_field(std::string_view name) {
    for (const Field& f : fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::string word_text(unsigned value, bool hex) {
    if (!hex) return std::to_string(value);
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", value);
    return buf;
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

std::string settings_text(const Settings& settings) {
    std::string out;
    for (const Field& f : fields) {
        out += f.name;
        out += " = ";
        std::visit(
            [&](auto member) {
                const auto& v = settings.*member;
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    out += v;
                } else if constexpr (std::is_same_v<V, std::array<uint16_t, 6>>) {
                    for (size_t i = 0; i < v.size(); ++i) {
                        if (i > 0) out += ',';
                        out += word_text(v[i], true);
                    }
                } else {
                    out += word_text(v, f.hex);
                }
            },
            f.member);
        out += '\n';
    }
    return out;
}

bool is_setting(std::string_view name) {
    return find_field(name) != nullptr;
}

bool set_setting(Settings& settings, std::string_view name, std::string_view value,
                 std::string& error) {
    const Field* f = find_field(name);
    if (f == nullptr) {
        error = "unknown setting '" + std::string(name) + "'";
        return false;
    }
    const std::string quoted = "'" + std::string(value) + "'";
    return std::visit(
        [&](auto member) {
            auto& v = settings.*member;
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                std::string why;
                if (!text_ok(value, why)) {
                    error = std::string(name) + " " + why;
                    return false;
                }
                v = std::string(value);
            } else if constexpr (std::is_same_v<V, std::array<uint16_t, 6>>) {
                V words{};
                size_t at = 0;
                for (size_t i = 0; i < words.size(); ++i) {
                    const size_t comma = value.find(',', at);
                    const bool last = i + 1 == words.size();
                    if ((comma == std::string_view::npos) != last ||
                        !parse_word(value.substr(at, last ? value.npos : comma - at), 0xFFFF,
                                    words[i])) {
                        error = "keymap needs six words separated by commas, not " + quoted;
                        return false;
                    }
                    at = comma + 1;
                }
                v = words;
            } else {
                constexpr auto limit = static_cast<uint16_t>(std::numeric_limits<V>::max());
                uint16_t word = 0;
                if (!parse_word(value, limit, word)) {
                    error = std::string(name) + " needs a number 0.." + std::to_string(limit) +
                            " (decimal or 0x hex), not " + quoted;
                    return false;
                }
                v = static_cast<V>(word);
            }
            return true;
        },
        f->member);
}

}  // namespace simengine
