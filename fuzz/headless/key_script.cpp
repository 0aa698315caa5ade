// The headless key script: whatever parses must parse again to the same tokens when written
// out in the script's own plain forms, and two scripts that parse alone must parse together
// to their tokens in order. A script that is refused says why.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "headless/script.h"
#include "support/finding.h"

namespace {

using headless::Token;

// Each token becomes one word and a space, so the result keeps a trailing space and an empty token
// list gives an empty string.
std::string written_out(const std::vector<Token>& tokens) {
    std::string out;
    // The longest words are wait:, elem: and hold: with a ten-digit number, 15 characters and the
    // closing zero, so 24 bytes leave room.
    char word[24];
    for (const Token& t : tokens) {
        switch (t.kind) {
            case Token::Kind::key:
                // Padded to four digits, so a value of 27 is written 0x001B.
                std::snprintf(word, sizeof word, "0x%04X", t.value);
                break;
            case Token::Kind::wait:
                std::snprintf(word, sizeof word, "wait:%u", t.value);
                break;
            case Token::Kind::element:
                std::snprintf(word, sizeof word, "elem:%u", t.value);
                break;
            case Token::Kind::capture:
                std::snprintf(word, sizeof word, "cap:0x%X", t.value);
                break;
            case Token::Kind::hold:
                std::snprintf(word, sizeof word, "hold:%u", t.value);
                break;
            case Token::Kind::down:
                std::snprintf(word, sizeof word, "down");
                break;
            case Token::Kind::up:
                std::snprintf(word, sizeof word, "up");
                break;
        }
        out += word;
        out += ' ';
    }
    return out;
}

// Sizes are compared first, so that one index stays in range for both lists; order counts as well
// as content.
bool same(const std::vector<Token>& a, const std::vector<Token>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].value != b[i].value) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::vector<Token> tokens;
    std::string error;
    if (!headless::parse_script(script, tokens, error)) {
        FUZZ_CHECK(!error.empty(), "a refused script without a message");
        return 0;
    }
    for (const Token& t : tokens) {
        // Each check reads as an implication: a token of another kind passes at once, so an
        // element of 256 is a finding but a wait of 256 is not.
        FUZZ_CHECK(t.kind != Token::Kind::key || t.value <= 0xFFFF, "key word %X", t.value);
        FUZZ_CHECK(t.kind != Token::Kind::element || t.value <= 0xFF, "element %X", t.value);
        FUZZ_CHECK(t.kind != Token::Kind::capture || t.value <= 0xFFFF, "capture %X", t.value);
    }
    const std::string plain = written_out(tokens);
    std::vector<Token> again;
    // The parse runs inside the check, which evaluates its condition once; the comparison below
    // needs the list it fills.
    FUZZ_CHECK(headless::parse_script(plain, again, error), "'%s' refused: %s", plain.c_str(),
               error.c_str());
    FUZZ_CHECK(same(tokens, again), "written out as '%s', the tokens differ", plain.c_str());

    std::vector<Token> twice;
    // The space keeps the copies apart: a script that is just the word up would otherwise become
    // upup.
    const std::string doubled = std::string(script) + " " + std::string(script);
    FUZZ_CHECK(headless::parse_script(doubled, twice, error), "twice over refused: %s",
               error.c_str());
    std::vector<Token> expected = tokens;
    // Inserted from the original list, not from expected itself, whose iterators a reallocation
    // would invalidate.
    expected.insert(expected.end(), tokens.begin(), tokens.end());
    FUZZ_CHECK(same(twice, expected), "twice over, the tokens are not the tokens twice");
    return 0;
}
