/*
 * Turns the bytes of a key script into tokens in three layers: ScriptInput refills a fixed buffer
 * and offers one byte of lookahead, ScriptParser makes tokens and checks how neighbours fit, and
 * ScriptReader queues them for a caller that looks ahead. The byte layer answers -1 both at the
 * end and after a failed read, so the parser asks error() before it believes an end. Between calls
 * the parser remembers whether it stands inside quotes and what the last token lets follow.
 * parse_script and check_script call finish last, since only then does a stroke without its key
 * show.
 */
#include "headless/script.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>

#include "enginehost/printable.h"
#include "pcmodel/cp437.h"
#include "pcmodel/keyboard_layout.h"

namespace headless {
namespace {

constexpr std::string_view blanks = " \t\n";
bool is_blank(int ch) {
    return ch >= 0 && blanks.find(static_cast<char>(ch)) != blanks.npos;
}
// No word of the grammar comes near this; a longer one (a run of NULs from a device, say) is
// refused when it is met instead of being gathered.
constexpr size_t max_word = 64;
constexpr size_t shown_word = 40;

// The whole text must be digits: 0x10 gives 16, while a bare 0x is read as decimal and fails at
// the x. value may be overwritten even when the answer is false.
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

// A capture answers in KeyMap form: a switch mask (one byte) or a keyboard key code, a make
// scan code below 0x80 with 0xE0 in the high byte for an extended key.
bool is_capture_answer(uint32_t value) {
    // 0xE048 passes, as 0x48 is below 0x80; 0xE0C8 and 0x148 do not.
    return value <= 0xFF || (value >> 8 == 0xE0 && (value & 0xFF) < 0x80);
}

// One character of a quoted text: ASCII as it is; anything else is UTF-8 for a glyph of the
// PC's character set and stands for that CP437 code, as a person types it with Alt and the keypad.
bool next_char(ScriptInput& in, int lead_byte, uint8_t& code) {
    const auto lead = static_cast<uint8_t>(lead_byte);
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
        // A continuation byte cannot lead, 0xC0 and 0xC1 would begin an overlong form, and no code
        // point needs a lead above 0xF4.
        return false;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07. For 0xC3 0xA9 that leaves 3, and
    // 3 << 6 | 0x29 gives 0xE9.
    char32_t ch = lead & (0x3F >> more);
    for (; more > 0; --more) {
        const int next = in.peek();
        if (next < 0 || (next & 0xC0) != 0x80) return false;
        ch = ch << 6 | (next & 0x3F);
        in.get();
    }
    return pcmodel::unicode_to_cp437(ch, code);
}

std::string unknown_key(std::string_view word) {
    std::string error = "unknown key '" + enginehost::printable(word, shown_word) + "'";
    // The commonest slip: a letter given bare, as if it were a key name.
    const char ch = word.size() == 1 ? word[0] : '\0';
    if (ch > ' ' && ch <= '~' && ch != '"' && ch != '\\') {
        error += " (a text to type goes in quotes: \"" + std::string(word) + "\")";
    }
    return error;
}

bool parse_word(std::string_view word, std::vector<Token>& tokens, std::string& error) {
    uint16_t key = 0;
    uint32_t number = 0;
    struct Prefixed {
        std::string_view prefix;
        Token::Kind kind;
        uint32_t limit;
        const char* takes;  // what the message says it takes
    };
    static constexpr Prefixed prefixed[] = {
        {"wait:", Token::Kind::wait, 3'600'000, "milliseconds 0..3600000 (an hour)"},
        {"elem:", Token::Kind::element, 0xFF, "a byte 0..255 (0xFF)"},
        {"cap:", Token::Kind::capture, 0xFFFF, "a word 0..65535 (0xFFFF)"},
        {"hold:", Token::Kind::hold, 3'600'000, "milliseconds 0..3600000 (an hour)"},
    };
    if (word == "down" || word == "up") {
        tokens.push_back({word == "down" ? Token::Kind::down : Token::Kind::up, 0});
        return true;
    }
    for (const Prefixed& p : prefixed) {
        // A matching prefix settles the word: a bad number is an error here and the key names are
        // not tried.
        if (word.starts_with(p.prefix)) {
            if (!parse_number(word.substr(p.prefix.size()), p.limit, number)) {
                error = "bad number in '" + enginehost::printable(word, shown_word) +
                        "': " + std::string(p.prefix) + " takes " + p.takes +
                        ", in decimal or 0x hex";
                return false;
            }
            if (p.kind == Token::Kind::capture && !is_capture_answer(number)) {
                // Built up, not "'" + word: GCC 12 at -O3 takes that for an overlapping copy.
                error = std::string(1, '\'').append(word).append(
                    "' is no capture answer: a switch mask 0..0xFF, or a make scan code "
                    "below 0x80 with 0xE0 in the high byte for an extended key");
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
    error = unknown_key(word);
    return false;
}

// On false the error is left alone, so a caller can put its own message there for a plain end.
bool read_failed(const ScriptInput& in, std::string& error) {
    if (in.error().empty()) return false;
    error = "cannot read: " + in.error();
    return true;
}

}  // namespace

bool ScriptInput::fill() {
    // The old piece is dropped first, so after a failure or the end peek finds nothing left and
    // keeps answering -1.
    chunk_ = {};
    at_ = 0;
    if (ended_ || !error_.empty()) return false;
    size_t got = 0;
    if (fd_ >= 0) {
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer_, sizeof buffer_);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            error_ = std::strerror(errno);
            return false;
        }
        got = static_cast<size_t>(n);
    } else if (stream_ != nullptr) {
        // What is there without waiting, and at least one byte: a script typed or piped in
        // is acted on as it comes.
        std::streambuf* buf = stream_->rdbuf();
        // A stream buffer reports its end and a failed read alike; a cleared errno lets the test
        // below tell them apart.
        errno = 0;
        try {
            for (int ch = buf->sbumpc(); ch != std::char_traits<char>::eof();) {
                buffer_[got++] = static_cast<char>(ch);
                // Only the first byte may wait; the loop goes on just while in_avail reports more.
                if (got == sizeof buffer_ || buf->in_avail() <= 0) break;
                ch = buf->sbumpc();
            }
        } catch (const std::ios_base::failure& failure) {
            error_ = errno != 0 ? std::strerror(errno) : failure.what();
            return false;
        }
        if (got == 0 && errno != 0 && errno != EAGAIN) {
            error_ = std::strerror(errno);
            return false;
        }
    }
    chunk_ = std::string_view(buffer_, got);
    // A text in memory has neither descriptor nor stream, so its first refill ends here with
    // nothing got.
    ended_ = got == 0;
    return got > 0;
}

int ScriptInput::peek() {
    if (at_ >= chunk_.size() && !fill()) return -1;
    // Unsigned, so that a byte such as 0xFF is not taken for the -1 of the end.
    return static_cast<uint8_t>(chunk_[at_]);
}

int ScriptInput::get() {
    const int ch = peek();
    if (ch >= 0) ++at_;
    return ch;
}

bool ScriptParser::at_end() {
    // The end of input inside quotes is not an end yet: next has to run once more to report the
    // missing quote.
    if (in_quotes_) return false;
    while (is_blank(in_.peek())) in_.get();
    // After a failed read this is false, so that next is called and hands out the reason.
    return in_.peek() < 0 && in_.error().empty();
}

// Only the tokens added by this call are checked. On false the one at fault may already be in
// tokens.
bool ScriptParser::next(std::vector<Token>& tokens, std::string& error) {
    const size_t from = tokens.size();
    return next_token(tokens, error) && check_strokes(tokens, from, error);
}

// The flags outlive the call, and a call that adds no token, such as one for a closing quote,
// leaves them be: in "ab" hold:50 the hold goes to b.
bool ScriptParser::check_strokes(const std::vector<Token>& tokens, size_t from,
                                 std::string& error) {
    for (size_t i = from; i < tokens.size(); ++i) {
        const Token::Kind kind = tokens[i].kind;
        if (kind == Token::Kind::hold && !after_key_) {
            error = "hold:N follows the key it holds";
            return false;
        }
        if (before_key_ && kind != Token::Kind::key) {
            error = "down and up go right before the key they press or release";
            return false;
        }
        const bool stroke = kind == Token::Kind::down || kind == Token::Kind::up;
        // A key after down or up cannot be held, so down C-a hold:50 is refused; so is a second
        // hold straight after the first.
        after_key_ = kind == Token::Kind::key && !before_key_;
        before_key_ = stroke;
    }
    return true;
}

bool ScriptParser::finish(std::string& error) const {
    if (!before_key_) return true;
    error = "down and up go right before the key they press or release";
    return false;
}

bool ScriptParser::next_token(std::vector<Token>& tokens, std::string& error) {
    if (in_quotes_) return next_quoted(tokens, error);
    while (is_blank(in_.peek())) in_.get();
    if (in_.peek() < 0) return !read_failed(in_, error);
    if (in_.peek() == '"') {
        in_.get();
        in_quotes_ = true;
        return next_quoted(tokens, error);
    }
    std::string word;
    while (in_.peek() >= 0 && !is_blank(in_.peek())) {
        if (word.size() == max_word) {
            error = unknown_key(word);
            return false;
        }
        word += static_cast<char>(in_.get());
    }
    // Checked before the word is parsed, or wait:1000 cut short by a failed read could pass as
    // wait:10.
    if (read_failed(in_, error)) return false;
    return parse_word(word, tokens, error);
}

bool ScriptParser::next_quoted(std::vector<Token>& tokens, std::string& error) {
    const int lead = in_.get();
    if (lead < 0) {
        if (!read_failed(in_, error)) error = "a quoted text is not closed";
        return false;
    }
    uint8_t ch = 0;
    if (lead == '"') {
        in_quotes_ = false;
        // "a""b" is refused here, while the end of input may follow directly.
        if (in_.peek() >= 0 && !is_blank(in_.peek())) {
            error = "a blank must follow a quoted text";
            return false;
        }
        return true;
    }
    if (lead == '\\') {
        const int escaped = in_.get();
        if (escaped != '"' && escaped != '\\') {
            if (!read_failed(in_, error)) {
                error = "only \\\" and \\\\ may follow a backslash inside quotes";
            }
            return false;
        }
        ch = static_cast<uint8_t>(escaped);
    } else if (!next_char(in_, lead, ch)) {
        if (!read_failed(in_, error)) {
            error = "a quoted text holds a character that is not UTF-8 for a CP437 glyph";
        }
        return false;
    }
    tokens.push_back({Token::Kind::key, pcmodel::key_word_for_char(ch)});
    return true;
}

bool parse_script(std::string_view script, std::vector<Token>& tokens, std::string& error) {
    ScriptInput in(script);
    ScriptParser parser(in);
    while (!parser.at_end()) {
        if (!parser.next(tokens, error)) return false;
    }
    return parser.finish(error);
}

bool check_script(ScriptInput& in, std::string& error) {
    ScriptParser parser(in);
    std::vector<Token> scratch;
    while (!parser.at_end()) {
        scratch.clear();
        if (!parser.next(scratch, error)) return false;
    }
    return parser.finish(error);
}

bool check_script(std::string_view script, std::string& error) {
    ScriptInput in(script);
    return check_script(in, error);
}

ScriptReader::ScriptReader(std::string text, int fd) : text_(std::move(text)) {
    // The input keeps only a view of the text, so it is built on text_, which lives as long as the
    // reader, and not on the parameter, moved from by now.
    input_ = fd >= 0 ? std::make_unique<ScriptInput>(fd) : std::make_unique<ScriptInput>(text_);
    parser_ = std::make_unique<ScriptParser>(*input_);
}

ScriptReader::ScriptReader(std::istream& stream)
    : input_(std::make_unique<ScriptInput>(stream)),
      parser_(std::make_unique<ScriptParser>(*input_)) {}

const Token* ScriptReader::peek(size_t ahead) const {
    // Parses no further than asked, since more could wait on a terminal. A closing quote adds no
    // token, so one place ahead may take several rounds.
    while (ahead_.size() <= ahead && !ended_) {
        if (parser_->at_end()) {
            ended_ = true;
            break;
        }
        parsed_.clear();
        if (!parser_->next(parsed_, error_)) {
            ended_ = true;
            break;
        }
        // Tokens queued before a fault stay readable; those of the faulty word never get here.
        // Adding at the back of a deque leaves pointers given out earlier valid.
        ahead_.insert(ahead_.end(), parsed_.begin(), parsed_.end());
    }
    return ahead < ahead_.size() ? &ahead_[ahead] : nullptr;
}

}  // namespace headless
