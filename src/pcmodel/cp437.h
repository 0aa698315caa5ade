// The PC's character set, code page 437, as the display shows each of its 256 codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pcmodel {

// 0x00 shows as a blank, like 0x20; every other code has a glyph of its own.
char32_t cp437_to_unicode(uint8_t code);
// The code whose glyph is ch; false for a character the PC cannot show.
bool unicode_to_cp437(char32_t ch, uint8_t& code);
void append_utf8(std::string& out, char32_t ch);
// The well-formed UTF-8 sequence at the start of `s` (non-empty): its length, its character
// in `ch`; 0 for a stray byte, a sequence cut short or overlong, or a surrogate.
size_t decode_utf8(std::string_view s, char32_t& ch);
// The characters that steer a terminal's bidirectional text (marks, embeddings, overrides,
// isolates) and its lines (U+2028, U+2029): invisible, they change how text around them
// reads, so outside text shows them escaped.
bool is_layout_control(char32_t ch);

}  // namespace pcmodel
