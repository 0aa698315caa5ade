// Text from outside (a settings path, a library's message, a reason) in a fixed number of
// terminal columns: made safe to send, measured as the terminal measures it, and fitted so
// that it never runs past its room.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// The columns a terminal gives the character: 1 or 2; 0 for one that takes none (a combining
// mark, a zero-width joiner); -1 for one that is not to be sent (a control, an unassigned
// code point).
int glyph_columns(char32_t c);

// `text` as it may go to a terminal: control characters, bytes that are no UTF-8 and
// characters of unknown width written as \xNN (as the settings file's messages do), characters
// that take no column left out.
std::string shown_text(std::string_view text);

// The columns of a text that shown_text gave.
int text_columns(std::string_view shown);

// `text` shown in at most `width` columns. Paths (words with a '/') are shortened in the
// middle with "…", keeping the file name; what still does not fit is cut with "…" at the end.
// A no-break space (U+00A0) is sent as a blank, here and in wrap_text.
std::string fit_text(std::string_view text, int width);

// `text` over at most `max_lines` lines of `width` columns, broken at blanks (never at a
// no-break space, which keeps a name with its value). A path that does not fit a line of its own is
// shortened in the middle, its file name kept whole (broken over lines where even "…/name" is too
// wide); a word without a path that fits no line is broken; a last line that cannot hold the rest
// ends in "…".
std::vector<std::string> wrap_text(std::string_view text, int width, int max_lines);

// Decodes the next character of shown text; returns its bytes (0 at the end).
size_t next_glyph(std::string_view shown, char32_t& c);

}  // namespace terminal
