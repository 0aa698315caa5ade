#include "headless/script.h"

#include <charconv>

#include "pcmodel/cp437.h"
#include "pcmodel/keyboard_layout.h"

namespace headless {
namespace {

constexpr std::string_view blanks = " \t\n";
bool is_blank(char ch) { return blanks.find(ch) != std::string_view::npos; }

bool parse_number(std::string_view text, uint32_t limit, uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc{} && end == text.data() + text.size() && value <= limit;
}

// One character of a quoted text: ASCII as it is; anything else is UTF-8 for a glyph of the
// PC's character set and stands for that CP437 code, as a person types it with Alt and the keypad.
bool next_char(std::string_view script, size_t& at, uint8_t& code) {
    const auto lead = static_cast<uint8_t>(script[at++]);
    if (lead < 0x80) {
        code = lead;
        return true;
    }
    int more = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
    } else {
        return false;
    }
    char32_t ch = lead & (0x3F >> more);
    for (; more > 0; --more) {
        if (at >= script.size()) return false;
        const auto next = static_cast<uint8_t>(script[at]);
        if ((next & 0xC0) != 0x80) return false;
        ch = ch << 6 | (next & 0x3F);
        ++at;
    }
    return pcmodel::unicode_to_cp437(ch, code);
}

bool parse_quoted(std::string_view script, size_t& at, std::vector<Token>& tokens,
                  std::string& error) {
    ++at;  // the opening quote
    while (at < script.size() && script[at] != '"') {
        uint8_t ch = 0;
        if (script[at] == '\\') {
            ++at;
            if (at >= script.size() || (script[at] != '"' && script[at] != '\\')) {
                error = "only \\\" and \\\\ may follow a backslash inside quotes";
                return false;
            }
            ch = static_cast<uint8_t>(script[at++]);
        } else if (!next_char(script, at, ch)) {
            error = "a quoted text holds a character that is not UTF-8 for a CP437 glyph";
            return false;
        }
        tokens.push_back({Token::Kind::key, pcmodel::key_word_for_char(ch)});
    }
    if (at >= script.size()) {
        error = "a quoted text is not closed";
        return false;
    }
    ++at;  // the closing quote
    if (at < script.size() && !is_blank(script[at])) {
        error = "a blank must follow a quoted text";
        return false;
    }
    return true;
}

bool parse_word(std::string_view word, std::vector<Token>& tokens, std::string& error) {
    uint16_t key = 0;
    uint32_t number = 0;
    struct Prefixed {
        std::string_view prefix;
        Token::Kind kind;
        uint32_t limit;
    };
    static constexpr Prefixed prefixed[] = {
        {"wait:", Token::Kind::wait, 3'600'000},
        {"elem:", Token::Kind::element, 0xFF},
        {"cap:", Token::Kind::capture, 0xFFFF},
    };
    for (const Prefixed& p : prefixed) {
        if (word.starts_with(p.prefix)) {
            if (!parse_number(word.substr(p.prefix.size()), p.limit, number)) {
                error = "bad number in '" + std::string(word) + "'";
                return false;
            }
            tokens.push_back({p.kind, number});
            return true;
        }
    }
    if (pcmodel::key_word_for_name(word, key)) {
        tokens.push_back({Token::Kind::key, key});
        return true;
    }
    if (word.size() == 3 && (word[0] == 'C' || word[0] == 'A') && word[1] == '-' &&
        word[2] >= 'a' && word[2] <= 'z') {
        const auto letter = static_cast<uint8_t>(word[2]);
        key = word[0] == 'C' ? pcmodel::ctrl_letter(letter) : pcmodel::alt_letter(letter);
        tokens.push_back({Token::Kind::key, key});
        return true;
    }
    if (word.starts_with("0x") && word.size() == 6 && parse_number(word, 0xFFFF, number)) {
        tokens.push_back({Token::Kind::key, number});
        return true;
    }
    error = "unknown key '" + std::string(word) + "'";
    return false;
}

}  // namespace

bool parse_next(std::string_view script, size_t& at, std::vector<Token>& tokens,
                std::string& error) {
    while (at < script.size() && is_blank(script[at])) ++at;
    if (at >= script.size()) return true;
    if (script[at] == '"') return parse_quoted(script, at, tokens, error);
    const size_t end = std::min(script.find_first_of(blanks, at), script.size());
    if (!parse_word(script.substr(at, end - at), tokens, error)) return false;
    at = end;
    return true;
}

bool parse_script(std::string_view script, std::vector<Token>& tokens, std::string& error) {
    size_t at = 0;
    while (at < script.size()) {
        if (!parse_next(script, at, tokens, error)) return false;
    }
    return true;
}

bool check_script(std::string_view script, std::string& error) {
    std::vector<Token> scratch;
    size_t at = 0;
    while (at < script.size()) {
        scratch.clear();
        if (!parse_next(script, at, scratch, error)) return false;
    }
    return true;
}

const Token* ScriptReader::peek(size_t ahead) const {
    while (ahead_.size() <= ahead && at_ < script_.size()) {
        parsed_.clear();
        std::string error;  // the script was checked before
        if (!parse_next(script_, at_, parsed_, error)) at_ = script_.size();
        ahead_.insert(ahead_.end(), parsed_.begin(), parsed_.end());
    }
    return ahead < ahead_.size() ? &ahead_[ahead] : nullptr;
}

}  // namespace headless
