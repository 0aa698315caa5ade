// Key scripts of the headless runner: what a person types, and when.
#pragma once

#include <cstdint>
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

}  // namespace headless
