/*
 * Turns settings into "name = value" lines and back, driven by one table that ties each name to a
 * pointer to its member and to the range setup's form takes. Values are checked in two stages:
 * set_setting asks only whether the text fits the member, and in_form_range then judges the stored
 * value by the narrower form bounds. The settings file goes through both, presets through the
 * first alone. Each visit over the member pointers branches on the member's type, and whatever is
 * neither a string nor the six-word array is handled as a number. The caller owns the Settings;
 * the table is constant.
 */
#include "simengine/settings.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <variant>

#include "simengine/printable.h"

namespace simengine {
namespace {

using Member = std::variant<uint8_t Settings::*, uint16_t Settings::*, std::string Settings::*,
                            std::array<uint16_t, 6> Settings::*>;

// What setup's form can show and set: a number's bounds, or the shape of a path text (its
// length and, for the two names, the extension setup gives them). The keymap and the display
// preference have none: setup shows any value of theirs as it is.
struct FormRange {
    // These defaults let every 16-bit word pass, which is what a row with an empty range relies
    // on.
    uint16_t minimum = 0;
    uint16_t maximum = 0xFFFF;
    const char* unit = "";     // what the file counts in
    const char* meaning = "";  // the range in the units a person knows, where they differ
    // The lengths count the stem only, without the extension: "TPK.EXE" has a stem of 3.
    size_t min_len = 0;        // texts
    size_t max_len = 0;
    std::string_view extension;
};

// One row of the table. The row order is the order of the lines in the text form and of the checks
// in settings_ok.
struct Field {
    std::string_view name;
    Member member;
    // Affects writing only, since parse_word reads either form. The key map's words are written in
    // hex without asking this flag.
    bool hex;  // written in hex: words that are bit patterns
    FormRange range;
};

// A unit begins with its own blank, because range_text puts it straight after the maximum.
constexpr FormRange numbers(uint16_t minimum, uint16_t maximum, const char* unit = "",
                            const char* meaning = "") {
    return {minimum, maximum, unit, meaning, 0, 0, {}};
}
// The number bounds are fillers here: in_form_range does not look at them for a string.
constexpr FormRange text(size_t min_len, size_t max_len, std::string_view extension = {}) {
    return {0, 0xFFFF, "", "", min_len, max_len, extension};
}

// Adding a setting means adding a row here; reading, writing and checking then find it by name.
// The bounds are those of the form, not of the member: "keys" lives in a byte that could hold 255,
// but the form takes 1 or 2.
const Field fields[] = {
    {"keys", &Settings::key_count, false, numbers(1, 2)},
    {"interface", &Settings::key_interface, false, numbers(0, 9)},
    {"pacing", &Settings::code_pacing, false, numbers(0, 1)},
    {"keymap", &Settings::key_map, true, {}},
    {"wpm", &Settings::wpm, false, numbers(1, 99)},
    {"tone", &Settings::tone_hz, false, numbers(20, 16000, " Hz")},
    {"letter", &Settings::letter_timeout_half_dots, false,
     numbers(4, 198, " half dots", "2.0 to 99.0 dots")},
    {"space", &Settings::space_timeout_half_dots, false,
     numbers(8, 198, " half dots", "4.0 to 99.0 dots")},
    {"help", &Settings::help_on, false, numbers(0, 1)},
    {"dir", &Settings::directory, false, text(2, 18)},
    {"name", &Settings::program_name, false, text(3, 3, ".EXE")},
    {"macro", &Settings::macro_name, false, text(3, 3, ".TPM")},
    {"limit", &Settings::macro_limit_paragraphs, false,
     numbers(64, 8190, " paragraphs", "of 16 bytes: 1024 to 131040 bytes")},
    {"display", &Settings::display, true, {}},
};

// The characters setup's text editor takes.
bool is_form_text_char(char ch) {
    // The ranges lean on the ASCII order: '0' to ':' is the digits and the colon, 'A' to '_' also
    // brings in the brackets, backslash and caret. Lowercase letters, blanks, '-' and '/' fall
    // outside.
    return (ch >= '0' && ch <= ':') || (ch >= 'A' && ch <= '_') || (ch >= '{' && ch <= '~') ||
           ch == '.';
}
// The same set spelled out for the error message; it has to change together with
// is_form_text_char.
constexpr std::string_view form_text_chars = "0-9 A-Z : . [ \\ ] ^ _ { | } ~";

// Matches the whole name, case included, so "WPM" finds nothing. The pointer leads into the
// constant table and stays good.
const Field* find_field(std::string_view name) {
    for (const Field& f : fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// "4..198 half dots (2.0 to 99.0 dots)"
std::string range_text(const FormRange& r) {
    std::string text = std::to_string(r.minimum) + ".." + std::to_string(r.maximum) + r.unit;
    if (*r.meaning != '\0') text += std::string(" (") + r.meaning + ")";
    return text;
}

std::string word_text(unsigned value, bool hex) {
    if (!hex) return std::to_string(value);
    // Six characters and the closing zero for a 16-bit word, as in "0x0036"; a wider value would
    // be cut by snprintf.
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", value);
    return buf;
}

// Checks what any text setting must meet, whatever the form thinks of it. An empty text passes,
// and so does one of exactly MAX_TEXT bytes.
bool text_ok(std::string_view text, std::string& error) {
    if (text.size() > MAX_TEXT) {
        error = "longer than " + std::to_string(MAX_TEXT) + " characters";
        return false;
    }
    for (char ch : text) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there and
        // count as control characters. A line feed has to be refused, as it would split the
        // setting's line in the file.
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

// Leaves value untouched on failure, so a caller may keep what it had. A leading zero does not
// mean octal: "010" is ten.
bool parse_word(std::string_view text, uint16_t limit, uint16_t& value) {
    int base = 10;
    // The prefix is taken off here because from_chars does not accept it. A bare "0x" is too short
    // for this branch and then fails as decimal, at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    unsigned number = 0;
    // Parsed into an unsigned, wider than the result, so that 65536 is seen as too large and not
    // wrapped to 0. For an unsigned number from_chars takes no sign and no leading blank.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // All the text must be used up: "12 Hz" stops at the blank and is refused.
    if (ec != std::errc{} || end != text.data() + text.size() || number > limit) return false;
    value = static_cast<uint16_t>(number);
    return true;
}

// Each line can be split at its first '=' and given back to set_setting, once the blanks around
// the value are trimmed.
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
                    // Joined without blanks, since set_setting hands each piece to parse_word
                    // untrimmed: "0x0036,0x0027" and so on.
                    for (size_t i = 0; i < v.size(); ++i) {
                        if (i > 0) out += ',';
                        out += word_text(v[i], true);
                    }
                } else {
                    // Passing as unsigned makes a byte member print as a number: a key_count of 2
                    // gives "2", not the character with code 2.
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

// On failure the setting keeps its old value, as each branch stores only after its checks. The
// error text is written only on failure.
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
    // Goes through printable, which escapes control characters and cuts a long value after 60
    // characters.
    quoted += printable(value);
    quoted += '\'';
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
                // Filled aside, so that a bad sixth word does not leave five new ones in the key
                // map.
                V words{};
                size_t at = 0;
                for (size_t i = 0; i < words.size(); ++i) {
                    const size_t comma = value.find(',', at);
                    const bool last = i + 1 == words.size();
                    // A comma must follow each word but the last. With "1,2" the second word finds
                    // none and fails; with seven words the sixth still finds one and fails.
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
                    // After the last word this wraps round to 0, which does no harm because the
                    // loop ends there.
                    at = comma + 1;
                }
                v = words;
            } else {
                // 255 for a byte member and 65535 for a word, so "keys" refuses 256 here while 200
                // gets through to be judged by in_form_range.
                constexpr auto limit = static_cast<uint16_t>(std::numeric_limits<V>::max());
                uint16_t word = 0;
                if (!parse_word(value, limit, word)) {
                    // A count of units, which a fraction or a unit name does not fit.
                    error = *f->range.meaning != '\0'
                                ? std::string(name) + " needs a whole number of" + f->range.unit +
                                      ": " + std::to_string(f->range.minimum) + ".." +
                                      std::to_string(f->range.maximum) + " (" + f->range.meaning +
                                      "), not " + quoted
                                : std::string(name) + " needs a number 0.." +
                                      std::to_string(limit) + " (decimal or 0x hex), not " + quoted;
                    return false;
                }
                v = static_cast<V>(word);
            }
            return true;
        },
        f->member);
}

}  // namespace simengine

namespace simengine {

// Judges the value already stored, so a caller sets first and checks afterwards.
bool in_form_range(const Settings& settings, std::string_view name, std::string& error) {
    const Field* f = find_field(name);
    // An unknown name passes, so callers that take names from outside must ask is_setting first.
    if (f == nullptr) return true;
    const FormRange& r = f->range;
    return std::visit(
        [&](auto member) {
            const auto& v = settings.*member;
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
                const size_t ext = r.extension.size();
                // Case counts: "TPK.exe" does not end in ".EXE". With no extension in the row, the
                // empty one matches every text.
                const bool ends_right = v.size() >= ext && v.ends_with(r.extension);
                const std::string_view stem =
                    std::string_view(v).substr(0, ends_right ? v.size() - ext : v.size());
                bool ok = ends_right && stem.size() >= r.min_len && stem.size() <= r.max_len;
                // Goes on from the earlier result, so good characters cannot make up for a wrong
                // length or ending.
                for (char ch : stem) ok = ok && is_form_text_char(ch);
                if (ok) return true;
                error = std::string(name) + " '" + printable(v) + "' is not what setup takes: " +
                        (r.min_len == r.max_len
                             ? std::to_string(r.min_len)
                             : std::to_string(r.min_len) + ".." + std::to_string(r.max_len)) +
                        " of the characters " + std::string(form_text_chars);
                if (ext > 0) error += ", then " + std::string(r.extension);
                return false;
            } else if constexpr (std::is_same_v<V, std::array<uint16_t, 6>>) {
                return true;
            } else {
                // Both bounds are included: a letter timeout of 4 or 198 passes, 3 or 199 does
                // not.
                if (v >= r.minimum && v <= r.maximum) return true;
                error = std::string(name) + " = " + std::to_string(v) +
                        " is outside the range setup takes, " + range_text(r);
                return false;
            }
        },
        f->member);
}

}  // namespace simengine

namespace simengine {

bool settings_ok(const Settings& settings, std::string& error) {
    for (const Field& f : fields) {
        // Stops at the first bad setting in table order, so error holds one message, not a list.
        if (!in_form_range(settings, f.name, error)) return false;
    }
    return true;
}

}  // namespace simengine
