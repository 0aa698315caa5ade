// Key scripts of the headless runner: what a person types, and when.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

struct Token {
    // down and up make the key after them a press alone or a release; hold makes the key
    // before it a press released that many milliseconds later.
    enum class Kind { key, wait, element, capture, hold, down, up };
    Kind kind;
    uint32_t value;  // key word, milliseconds, element byte or capture answer
};

// The bytes of a script: a text in memory, or a file or stream read in pieces, so that a
// script of any length costs the same memory.
class ScriptInput {
  public:
    explicit ScriptInput(std::string_view text) : chunk_(text) {}
    explicit ScriptInput(int fd) : fd_(fd) {}  // not closed here
    explicit ScriptInput(std::istream& stream) : stream_(&stream) {}
    ScriptInput(const ScriptInput&) = delete;
    ScriptInput& operator=(const ScriptInput&) = delete;

    // The next byte, or -1 at the end or when a read failed (see error).
    int peek();
    int get();
    // Why a read failed, from the system; empty while none has.
    const std::string& error() const { return error_; }

  private:
    bool fill();

    std::string_view chunk_;
    size_t at_ = 0;
    int fd_ = -1;
    std::istream* stream_ = nullptr;
    bool ended_ = false;  // a read found the end: none is tried again (a terminal would wait)
    std::string error_;
    char buffer_[4096];
};

// Tokens separated by blanks: "text" (\" and \\ inside; other characters UTF-8 for CP437
// glyphs), key names, C-a..C-z, A-a..A-z, 0xHHHH, wait:N, elem:N, cap:N, hold:N after a
// key, down and up before one. Reads a script token by token; quoted texts character by
// character, so no part of a script is held whole.
class ScriptParser {
  public:
    explicit ScriptParser(ScriptInput& in) : in_(in) {}
    // Adds the tokens of the next word, or of the next character inside quotes; at the end
    // of the script it adds none. False with a message on a malformed script or a failed read.
    bool next(std::vector<Token>& tokens, std::string& error);
    bool at_end();
    // False with a message when the script ended inside a stroke (a down or up, no key).
    bool finish(std::string& error) const;

  private:
    bool next_quoted(std::vector<Token>& tokens, std::string& error);
    bool next_token(std::vector<Token>& tokens, std::string& error);
    bool check_strokes(const std::vector<Token>& tokens, size_t from, std::string& error);

    ScriptInput& in_;
    bool in_quotes_ = false;
    bool after_key_ = false;   // the last token was a key that a hold may follow
    bool before_key_ = false;  // a down or up waits for its key
};

// The whole script at once, for short scripts and tests.
bool parse_script(std::string_view script, std::vector<Token>& tokens, std::string& error);
// False with a message when the script is malformed or cannot be read, without keeping its
// tokens.
bool check_script(ScriptInput& in, std::string& error);
bool check_script(std::string_view script, std::string& error);

// A script parsed only as far as it is read. A fault met on the way (a script checked as it
// is read, or a failed read) ends it: peek answers nullptr and error() tells.
class ScriptReader {
  public:
    // `text` is kept; `fd` (when not -1) is read instead, from where it stands, and not closed.
    explicit ScriptReader(std::string text, int fd = -1);
    explicit ScriptReader(std::istream& stream);
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    // The token `ahead` places on from the next one; nullptr past the end or after a fault.
    const Token* peek(size_t ahead = 0) const;
    void pop() { ahead_.pop_front(); }
    const std::string& error() const { return error_; }
    // Of a fault: the system's reason when it was a failed read, else empty.
    const std::string& read_error() const { return input_->error(); }

  private:
    std::string text_;
    std::unique_ptr<ScriptInput> input_;
    std::unique_ptr<ScriptParser> parser_;
    mutable bool ended_ = false;
    mutable std::string error_;
    mutable std::deque<Token> ahead_;
    mutable std::vector<Token> parsed_;
};

}  // namespace headless
