#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>

#include "pcmodel/cp437.h"
#include "pcmodel/keyboard_layout.h"

namespace terminal {
namespace {

using namespace std::string_view_literals;
namespace key = pcmodel::key;

constexpr char esc = 0x1B;

// Alt+key words of the top row: Alt-1 0x7800 .. Alt-0 0x8100, Alt-- 0x8200, Alt-= 0x8300.
constexpr uint8_t alt_top_row_offset = 0x76;
constexpr uint8_t first_top_row_scan = 0x02;
constexpr uint8_t last_top_row_scan = 0x0D;

constexpr std::array<KeySequence, 73> sequences{{
    // Single bytes that are not their character's key.
    {"\r"sv, key::enter},
    {"\t"sv, key::tab},
    {"\x7f"sv, key::backspace},  // xterm, tmux, rxvt and the Linux console
    {"\x08"sv, key::backspace},  // terminals set to send ^H
    {"\x1b"sv, key::esc},
    {"\x1c"sv, key::ctrl_break},
    {"\0"sv, 0x0300},    // Ctrl-@: Ctrl-2
    {"\x1d"sv, 0x1B1D},  // Ctrl-]
    {"\x1e"sv, 0x071E},  // Ctrl-^: Ctrl-6
    {"\x1f"sv, 0x0C1F},  // Ctrl-_: Ctrl--

    // Cursor keys: normal and application cursor mode (xterm, tmux, rxvt, Linux console).
    {"\x1b[A"sv, key::up},
    {"\x1b[B"sv, key::down},
    {"\x1b[C"sv, key::right},
    {"\x1b[D"sv, key::left},
    {"\x1bOA"sv, key::up},
    {"\x1bOB"sv, key::down},
    {"\x1bOC"sv, key::right},
    {"\x1bOD"sv, key::left},
    {"\x1b[a"sv, key::up},  // rxvt with Shift; a PC's Shift leaves the grey arrows alone
    {"\x1b[b"sv, key::down},
    {"\x1b[c"sv, key::right},
    {"\x1b[d"sv, key::left},

    // Editing keys: xterm's PC-style Home and End, the VT220 keypad (tmux, Linux console), rxvt.
    {"\x1b[H"sv, key::home},
    {"\x1b[F"sv, key::end},
    {"\x1bOH"sv, key::home},
    {"\x1bOF"sv, key::end},
    {"\x1b[1~"sv, key::home},
    {"\x1b[4~"sv, key::end},
    {"\x1b[7~"sv, key::home},  // rxvt
    {"\x1b[8~"sv, key::end},   // rxvt
    {"\x1b[2~"sv, key::insert},
    {"\x1b[3~"sv, key::del},
    {"\x1b[5~"sv, key::page_up},
    {"\x1b[6~"sv, key::page_down},
    {"\x1b[Z"sv, key::shift_tab},
    {"\x1b[7$"sv, key::home},  // rxvt with Shift
    {"\x1b[8$"sv, key::end},
    {"\x1b[2$"sv, key::insert},
    {"\x1b[3$"sv, key::del},
    {"\x1b[5$"sv, key::page_up},
    {"\x1b[6$"sv, key::page_down},

    // Function keys: xterm and tmux (F1..F4 as SS3), rxvt (F1..F4 as CSI 11~..14~), the
    // Linux console (F1..F5 as CSI [A..E); F5..F12 are the VT220 codes everywhere.
    {"\x1bOP"sv, 0x3B00},
    {"\x1bOQ"sv, 0x3C00},
    {"\x1bOR"sv, 0x3D00},
    {"\x1bOS"sv, 0x3E00},
    {"\x1b[11~"sv, 0x3B00},
    {"\x1b[12~"sv, 0x3C00},
    {"\x1b[13~"sv, 0x3D00},
    {"\x1b[14~"sv, 0x3E00},
    {"\x1b[[A"sv, 0x3B00},
    {"\x1b[[B"sv, 0x3C00},
    {"\x1b[[C"sv, 0x3D00},
    {"\x1b[[D"sv, 0x3E00},
    {"\x1b[[E"sv, 0x3F00},
    {"\x1b[15~"sv, 0x3F00},
    {"\x1b[17~"sv, 0x4000},
    {"\x1b[18~"sv, 0x4100},
    {"\x1b[19~"sv, 0x4200},
    {"\x1b[20~"sv, 0x4300},
    {"\x1b[21~"sv, 0x4400},
    {"\x1b[23~"sv, key::f11},
    {"\x1b[24~"sv, key::f12},

    // Keypad in application mode (rxvt and xterm when a terminal leaves it on).
    {"\x1bOM"sv, key::enter},
    {"\x1bOj"sv, 0x372A},  // *
    {"\x1bOk"sv, 0x4E2B},  // +
    {"\x1bOm"sv, 0x4A2D},  // -
    {"\x1bOo"sv, 0x352F},  // /
    {"\x1bOp"sv, key::insert},
    {"\x1bOn"sv, key::del},
    {"\x1bOq"sv, key::end},
    {"\x1bOr"sv, key::down},
    {"\x1bOs"sv, key::page_down},
    {"\x1bOt"sv, key::left},
}};

bool find_sequence(std::string_view bytes, uint16_t& key_word) {
    for (const KeySequence& s : sequences) {
        if (s.bytes == bytes) {
            key_word = s.key_word;
            return true;
        }
    }
    return false;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A byte without Esc before it.
bool plain_key(char c, uint16_t& key_word) {
    if (find_sequence(std::string_view(&c, 1), key_word)) return true;
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x01 && byte <= 0x1A) {
        key_word = pcmodel::ctrl_letter(static_cast<uint8_t>('a' + byte - 1));
        return true;
    }
    if (byte >= 0x20 && byte <= 0x7E) {
        key_word = pcmodel::key_word_for_char(byte);
        return true;
    }
    return false;
}

// Esc before a byte: the byte's key with Alt held, as the PC gives it.
bool alt_key(char c, uint16_t& key_word) {
    if (is_letter(c)) {
        key_word = pcmodel::alt_letter(static_cast<uint8_t>(c));
        return true;
    }
    uint16_t plain = 0;
    if (!plain_key(c, plain)) return false;
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
        // Alt with Enter, Tab or Backspace; a PC gives nothing for Alt+Ctrl+letter.
        if (plain == key::enter)
            key_word = 0x1C00;
        else if (plain == key::tab)
            key_word = 0xA500;
        else if (plain == key::backspace)
            key_word = 0x0E00;
        else
            return false;
        return true;
    }
    const auto scan = static_cast<uint8_t>(plain >> 8);
    if (scan == 0) return false;
    if (scan == 0x39) {
        key_word = key::space;  // Alt-Space keeps its character
    } else if (scan >= first_top_row_scan && scan <= last_top_row_scan) {
        key_word = static_cast<uint16_t>((scan + alt_top_row_offset) << 8);
    } else {
        key_word = static_cast<uint16_t>(scan << 8);
    }
    return true;
}

// Length of a UTF-8 sequence from its first byte; 0 for a byte that cannot start one.
size_t utf8_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// An escape sequence with a modifier parameter (xterm's CSI 1;5A, CSI 5;2~, SS3 2P) without
// it: the PC has no distinct key for most of those, and the key itself is what counts.
std::string without_modifier(std::string_view seq) {
    const size_t semicolon = seq.find(';');
    const char final_byte = seq.back();
    if (semicolon != std::string_view::npos) {
        std::string first(seq.substr(2, semicolon - 2));
        if (first == "1" && final_byte != '~') {
            // xterm's modified F1..F4 (CSI 1;2P) are SS3 P..S without the modifier.
            if (final_byte >= 'P' && final_byte <= 'S') return std::string("\x1bO") + final_byte;
            first.clear();
        }
        return std::string(seq.substr(0, 2)) + first + final_byte;
    }
    if (seq.size() == 4 && seq[1] == 'O' && seq[2] >= '2' && seq[2] <= '8') {
        return std::string("\x1bO") + final_byte;
    }
    return std::string(seq);
}

// The numbers of a CSI sequence's parameters: up to three fields split by ';', each of up to
// three numbers split by ':'; an absent number is 0.
struct CsiParams {
    char prefix = 0;  // a private marker before the numbers: '?', '<', '=' or '>'
    uint32_t field[3][3] = {};
};

bool parse_params(std::string_view params, CsiParams& out) {
    if (!params.empty() && params[0] >= 0x3C && params[0] <= 0x3F) {
        out.prefix = params[0];
        params.remove_prefix(1);
    }
    size_t f = 0;
    size_t sub = 0;
    for (const char c : params) {
        if (c >= '0' && c <= '9') {
            uint32_t& n = out.field[f][sub];
            n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(c - '0'), 0x7FFFFFF);
        } else if (c == ':') {
            if (++sub == 3) return false;
        } else if (c == ';') {
            if (++f == 3) return false;
            sub = 0;
        } else {
            return false;
        }
    }
    return true;
}

// The event field of the protocol (`mods:event`); absent, it is a press.
bool event_of(const CsiParams& c, KeyEvent& event) {
    switch (c.field[1][1]) {
        case 0:
        case 1:
            event = KeyEvent::press;
            return true;
        case 2:
            event = KeyEvent::repeat;
            return true;
        case 3:
            event = KeyEvent::release;
            return true;
        default:
            return false;
    }
}

constexpr uint32_t modifier_shift = 1;
constexpr uint32_t modifier_alt = 2;
constexpr uint32_t modifier_ctrl = 4;
constexpr uint32_t modifier_caps_lock = 64;

// The US layout's Shift on a key's unshifted character.
char shifted(char c) {
    constexpr std::string_view plain = "`1234567890-=[]\\;',./";
    constexpr std::string_view with_shift = "~!@#$%^&*()_+{}|:\"<>?";
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    const size_t at = plain.find(c);
    return at == std::string_view::npos ? c : with_shift[at];
}

// The byte a terminal without the protocol sends for Ctrl and a character: the letters and
// the few others that have a control code; Ctrl is lost on the rest.
char with_ctrl(char c) {
    if (is_letter(c)) return static_cast<char>(c & 0x1F);
    switch (c) {
        case '2':
        case '@':
        case ' ':
            return '\0';
        case '[':
            return '\x1b';
        case '\\':
            return ctrl_break_byte;
        case ']':
            return '\x1d';
        case '6':
        case '^':
            return '\x1e';
        case '-':
        case '_':
        case '/':
            return '\x1f';
        default:
            return c;
    }
}

// The protocol's own numbers for the keypad (57399 KP_0 onwards), as a terminal without the
// protocol sends them with Num Lock on (the digits) or off (the keys on them).
constexpr uint32_t first_keypad_code = 57399;
constexpr std::array<uint16_t, 29> keypad_keys{{
    0x0B30,
    0x0231,
    0x0332,
    0x0433,
    0x0534,
    0x0635,
    0x0736,
    0x0837,
    0x0938,
    0x0A39,          // KP_0..9
    0x342E,          // KP_DECIMAL
    0x352F,          // KP_DIVIDE
    0x372A,          // KP_MULTIPLY
    0x4A2D,          // KP_SUBTRACT
    0x4E2B,          // KP_ADD
    key::enter,      // KP_ENTER
    0x0D3D,          // KP_EQUAL
    0x332C,          // KP_SEPARATOR
    key::left,       // KP_LEFT
    key::right,      // KP_RIGHT
    key::up,         // KP_UP
    key::down,       // KP_DOWN
    key::page_up,    // KP_PAGE_UP
    key::page_down,  // KP_PAGE_DOWN
    key::home,       // KP_HOME
    key::end,        // KP_END
    key::insert,     // KP_INSERT
    key::del,        // KP_DELETE
    0,               // KP_BEGIN: no word on a PC
}};

// CSI code[:shifted[:base]];mods[:event]u. The key word is the one the same key with the same
// modifiers gives through a terminal without the protocol; modifier keys alone, locks, media
// and other keys a PC does not have give none.
bool protocol_key(const CsiParams& c, uint16_t& key_word) {
    const uint32_t code = c.field[0][0];
    const uint32_t mods = c.field[1][0] > 0 ? c.field[1][0] - 1 : 0;
    const bool shift = (mods & modifier_shift) != 0;
    const bool alt = (mods & modifier_alt) != 0;

    if (code == 9 && shift) {
        key_word = key::shift_tab;
        return true;
    }
    if (code == 27 || code == 13 || code == 9 || code == 127 || code == 8) {
        const char byte = static_cast<char>(code);
        return alt && code != 27 ? alt_key(byte, key_word) : plain_key(byte, key_word);
    }
    if (code >= first_keypad_code && code < first_keypad_code + keypad_keys.size()) {
        key_word = keypad_keys[code - first_keypad_code];
        return key_word != 0;
    }
    if (code >= 0x20 && code < 0x7F) {
        auto ch = static_cast<char>(code);
        const uint32_t alternate = c.field[0][1];
        if (shift)
            ch = alternate >= 0x20 && alternate < 0x7F ? static_cast<char>(alternate) : shifted(ch);
        if ((mods & modifier_caps_lock) && is_letter(ch)) ch = static_cast<char>(ch ^ 0x20);
        if (mods & modifier_ctrl) ch = with_ctrl(ch);
        return alt ? alt_key(ch, key_word) : plain_key(ch, key_word);
    }
    // Other characters (another layout's letters); the private-use area holds the
    // protocol's names for keys without one.
    if (code < 0x80 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) return false;
    char32_t ch = code;
    if (shift && c.field[0][1] >= 0x80) {
        ch = c.field[0][1];
    } else if (shift != ((mods & modifier_caps_lock) != 0) && ch >= 0xE0 && ch <= 0xFE &&
               ch != 0xF7) {
        ch -= 0x20;  // Latin-1's capitals
    }
    uint8_t cp437 = 0;
    if (!pcmodel::unicode_to_cp437(ch, cp437)) return false;
    key_word = cp437;
    return true;
}

enum class Found { nothing, key, answer };

// A complete CSI sequence: a key of the legacy tables, a key of the progressive protocol, or
// an answer to a query.
Found csi(std::string_view seq, DecodedKey& key, TerminalAnswer& answer) {
    CsiParams c;
    const char final_byte = seq.back();
    const bool numeric = parse_params(seq.substr(2, seq.size() - 3), c);
    if (numeric && c.prefix == '?') {
        if (final_byte == 'u') {
            answer.kind = TerminalAnswer::Kind::keyboard_flags;
            answer.flags = c.field[0][0];
            return Found::answer;
        }
        if (final_byte == 'c') {
            answer.kind = TerminalAnswer::Kind::device_attributes;
            return Found::answer;
        }
        return Found::nothing;
    }
    key.event = KeyEvent::press;
    if (numeric && c.prefix == 0 && !event_of(c, key.event)) return Found::nothing;
    if (numeric && c.prefix == 0 && final_byte == 'u') {
        if (key.event == KeyEvent::release) {
            c.field[0][1] = 0;
            c.field[1][0] = 0;
        }
        return protocol_key(c, key.key_word) ? Found::key : Found::nothing;
    }
    return find_sequence(seq, key.key_word) || find_sequence(without_modifier(seq), key.key_word)
               ? Found::key
               : Found::nothing;
}

}  // namespace

std::span<const KeySequence> key_sequences() {
    return sequences;
}

void KeyDecoder::feed(std::string_view bytes, uint64_t stamp_ns) {
    if (bytes.empty()) return;
    pending_.append(bytes);
    if (!runs_.empty() && runs_.back().stamp_ns == stamp_ns) {
        runs_.back().end = pending_.size();
    } else {
        runs_.push_back({pending_.size(), stamp_ns});
    }
}

uint64_t KeyDecoder::consume(size_t used) {
    uint64_t stamp = 0;
    for (const Run& r : runs_) {
        if (r.end >= used) {
            stamp = r.stamp_ns;
            break;
        }
    }
    pending_.erase(0, used);
    size_t gone = 0;
    for (Run& r : runs_) {
        r.end = r.end > used ? r.end - used : 0;
        if (r.end == 0) ++gone;
    }
    runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(gone));
    return stamp;
}

bool KeyDecoder::take_answer(TerminalAnswer& answer) {
    if (answers_.empty()) return false;
    answer = answers_.front();
    answers_.erase(answers_.begin());
    return true;
}

KeyDecoder::Result KeyDecoder::next(DecodedKey& key, bool settle) {
    while (!pending_.empty()) {
        const std::string_view p = pending_;
        const auto lead = static_cast<uint8_t>(p[0]);
        size_t used = 0;
        bool found = false;
        bool answered = false;
        TerminalAnswer answer{};
        uint16_t& key_word = key.key_word;
        key.event = KeyEvent::press;

        if (p[0] != esc && lead < 0x80) {
            used = 1;
            found = plain_key(p[0], key_word);
        } else if (p[0] != esc) {
            const size_t n = utf8_length(lead);
            if (n == 0) {
                used = 1;
            } else if (p.size() < n) {
                if (!settle) return Result::held;
                used = p.size();
            } else {
                char32_t ch = lead & (0xFF >> (n + 1));
                used = n;
                bool valid = true;
                for (size_t i = 1; i < n; ++i) {
                    const auto b = static_cast<uint8_t>(p[i]);
                    if ((b & 0xC0) != 0x80) {
                        valid = false;
                        used = i;
                        break;
                    }
                    ch = ch << 6 | (b & 0x3F);
                }
                uint8_t code = 0;
                if (valid && pcmodel::unicode_to_cp437(ch, code)) {
                    // What no key gives arrives as Alt and the keypad type it: scan code 0.
                    key_word = code;
                    found = true;
                }
            }
        } else if (p.size() == 1) {
            if (!settle) return Result::held;
            used = 1;
            key_word = key::esc;
            found = true;
        } else if (p[1] == '[' || p[1] == 'O') {
            // CSI or SS3: parameters 0x30..0x3F, intermediates 0x20..0x2F, a final byte;
            // rxvt ends its shifted keys with '$'. The Linux console's F1..F5 are CSI [ A..E.
            size_t i = 2;
            if (p[1] == '[' && p.size() > 2 && p[2] == '[') {
                i = 3;
            } else {
                while (i < p.size() && p[i] >= 0x30 && p[i] <= 0x3F) ++i;
                while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x2F && p[i] != '$') ++i;
            }
            if (i >= p.size()) {
                if (!settle) return Result::held;
                // Esc and '[' or 'O' alone were typed as Alt-[ or Alt-O.
                if (p.size() == 2) found = alt_key(p[1], key_word);
                used = p.size();
            } else if ((p[i] < 0x40 || p[i] > 0x7E) && p[i] != '$') {
                used = i;  // cut off by a byte that cannot end it: drop the start alone
            } else {
                used = i + 1;
                const std::string_view seq = p.substr(0, used);
                if (p[1] == '[') {
                    const Found f = csi(seq, key, answer);
                    found = f == Found::key;
                    answered = f == Found::answer;
                } else {
                    found = find_sequence(seq, key_word) ||
                            find_sequence(without_modifier(seq), key_word);
                }
            }
        } else if (p[1] == esc) {
            used = 1;  // Esc typed twice quickly: the first is a key, the second starts anew
            key_word = key::esc;
            found = true;
        } else if (static_cast<uint8_t>(p[1]) >= 0x80) {
            used = 1;
            key_word = key::esc;
            found = true;
        } else {
            used = 2;
            found = alt_key(p[1], key_word);
        }

        const uint64_t stamp = consume(used);
        if (answered) {
            answer.stamp_ns = stamp;
            answers_.push_back(answer);
        }
        if (found) {
            key.stamp_ns = stamp;
            return Result::key;
        }
    }
    return Result::none;
}

}  // namespace terminal
