// Key scripts of the headless runner: what a person types, and when.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

struct Token {
    enum class Kind { key, wait, element, capture };
    Kind kind;
    uint32_t value;  // key word, milliseconds, element byte or capture answer
};

// Tokens separated by blanks: "text" (\" and \\ inside; other characters UTF-8 for CP437
// glyphs), key names, C-a..C-z, A-a..A-z, 0xHHHH, wait:N, elem:N, cap:N. False with a message
// on a malformed script.
bool parse_script(std::string_view script, std::vector<Token>& tokens, std::string& error);
// Parses the next word or quoted text from `at` on, blanks before it skipped, adding its
// tokens; at the end of the script it adds none and leaves `at` at the end.
bool parse_next(std::string_view script, size_t& at, std::vector<Token>& tokens,
                std::string& error);
// False with a message when the script is malformed, without keeping its tokens.
bool check_script(std::string_view script, std::string& error);

// A checked script, parsed only as far as it is read: a script of any length costs its text,
// not its tokens.
class ScriptReader {
  public:
    explicit ScriptReader(std::string script) : script_(std::move(script)) {}
    // The token `ahead` places on from the next one; nullptr past the end.
    const Token* peek(size_t ahead = 0) const;
    void pop() { ahead_.pop_front(); }

  private:
    std::string script_;
    mutable size_t at_ = 0;
    mutable std::deque<Token> ahead_;
    mutable std::vector<Token> parsed_;
};

}  // namespace headless
