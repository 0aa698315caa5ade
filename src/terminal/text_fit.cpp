/*
 * Turns arbitrary bytes into text a terminal can show and fits it into one line or several,
 * counted in columns rather than bytes. shown_text() comes first, and the measuring, cutting and
 * path helpers work on its result. fit_text() makes one line, shortening paths before it cuts
 * anything else; wrap_text() lets fill() lay out words and gives what is left over to fit_text().
 * No-break spaces stay in the text until plain_blanks() at the very end, because the splitting at
 * ' ' relies on them to hold words together.
 */
#include "terminal/text_fit.h"

#include <locale.h>
#include <wchar.h>

#include <cstdint>
#include <cstdio>

#include "pcmodel/cp437.h"

namespace terminal {
namespace {

constexpr std::string_view ellipsis = "\u2026";
constexpr std::string_view no_break = "\u00A0";

// Sent as a blank: a no-break space only keeps words together on a line.
std::string plain_blanks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        if (s.substr(at, no_break.size()) == no_break) {
            out += ' ';
            at += no_break.size();
        } else {
            out += s[at++];
        }
    }
    return out;
}

void escape_bytes(std::string& out, std::string_view bytes) {
    for (char ch : bytes) {
        char buf[8];
        // The cast matters where char is signed: byte 0xE9 would otherwise be widened to a
        // negative int and print as more than two digits.
        std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<uint8_t>(ch));
        out += buf;
    }
}

// The first `width` columns of shown text; the rest in `rest`.
std::string take(std::string_view s, int width, std::string_view* rest = nullptr) {
    size_t at = 0;
    int used = 0;
    while (at < s.size()) {
        char32_t c = 0;
        const size_t n = next_glyph(s.substr(at), c);
        const int w = glyph_columns(c);
        // A two-column glyph that would straddle the edge is left out whole, so the result can be
        // one column short of `width`. A width of zero or less takes nothing and leaves all the
        // text in `rest`.
        if (used + w > width) break;
        used += w;
        at += n;
    }
    if (rest != nullptr) *rest = s.substr(at);
    return std::string(s.substr(0, at));
}

// The last `width` columns of shown text.
std::string take_end(std::string_view s, int width) {
    // UTF-8 is decoded forwards here, so the glyph starts are noted first and then walked from the
    // back.
    std::vector<size_t> starts;
    for (size_t at = 0; at < s.size();) {
        starts.push_back(at);
        char32_t c = 0;
        at += next_glyph(s.substr(at), c);
    }
    int used = 0;
    size_t from = s.size();
    for (size_t i = starts.size(); i-- > 0;) {
        char32_t c = 0;
        next_glyph(s.substr(starts[i]), c);
        const int w = glyph_columns(c);
        if (used + w > width) break;
        used += w;
        from = starts[i];
    }
    return std::string(s.substr(from));
}

// A path inside shown text: bytes [begin, end), with the file name from `name` on (the '/'
// before it included).
struct PathSpan {
    size_t begin;
    size_t end;
    size_t name;
};

// Strips quotes, brackets and closing punctuation, then looks for the last slash that has a name
// after it. For "(/usr/lib/x.so)," at offset 0 this gives begin 1, end 14 and name 9, the slash
// before "x.so". Any word with such a slash counts, "and/or" too; a bare "/" or "lib/" does not.
bool find_path(std::string_view word, size_t offset, PathSpan& span) {
    constexpr std::string_view openers = "([{<'\"";
    constexpr std::string_view closers = ")]}>'\":,;.";
    size_t begin = 0;
    size_t end = word.size();
    while (begin < end && openers.find(word[begin]) != std::string_view::npos) ++begin;
    while (end > begin && closers.find(word[end - 1]) != std::string_view::npos) --end;
    const std::string_view core = word.substr(begin, end - begin);
    // The name is the last component; a trailing slash stays with it.
    size_t last = core.size();
    while (last > 0 && core[last - 1] == '/') --last;
    const size_t slash = core.rfind('/', last == 0 ? 0 : last - 1);
    if (core.size() < 2 || slash == std::string_view::npos || last == 0) return false;
    span = {offset + begin, offset + end, offset + begin + slash};
    return true;
}

std::vector<PathSpan> find_paths(std::string_view s) {
    std::vector<PathSpan> spans;
    size_t at = 0;
    while (at < s.size()) {
        if (s[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = s.find(' ', at);
        if (end == std::string_view::npos) end = s.size();
        PathSpan span{};
        if (find_path(s.substr(at, end - at), at, span)) spans.push_back(span);
        at = end;
    }
    return spans;
}

// The path in `width` columns, as long as that is no less than "…/name".
std::string shorten_path(std::string_view path, size_t name_at, int width) {
    const std::string_view head = path.substr(0, name_at);
    const std::string_view name = path.substr(name_at);
    const int room = width - 1 - text_columns(name);
    if (room < 0) return std::string(ellipsis) + take_end(name, width - 1);
    return take(head, room) + std::string(ellipsis) + std::string(name);
}

}  // namespace

// Gives 1 or 2 for a glyph that can be shown, 0 for one that takes no column of its own, and -1
// for one that must not reach the terminal as it is. Without the UTF-8 locale everything beyond
// ASCII is -1, and so gets escaped.
int glyph_columns(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || pcmodel::is_layout_control(c)) return -1;
    if (c < 0x7F) return 1;
    // The terminal measures by the same tables in its UTF-8 locale, whatever this process's is.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return -1;
    // uselocale() changes the calling thread only, and the locale before is put back at once, so
    // the rest of the program notices nothing.
    const locale_t before = uselocale(utf8);
    const int w = wcwidth(static_cast<wchar_t>(c));
    uselocale(before);
    return w > 2 ? -1 : w;
}

// Bytes that do not decode and characters measured as -1 become \xNN, four columns for each byte:
// an escape character turns into "\x1B". Zero-width characters are dropped. The escapes are plain
// ASCII, so running the result through again changes nothing, which lets fill() and wrap_text()
// pass shown text to fit_text().
std::string shown_text(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        char32_t c = 0;
        size_t n = pcmodel::decode_utf8(text, c);
        if (n == 0) {
            escape_bytes(out, text.substr(0, 1));
            n = 1;
        } else {
            const int w = glyph_columns(c);
            if (w > 0) {
                out.append(text.substr(0, n));
            } else if (w < 0) {
                escape_bytes(out, text.substr(0, n));
            }
        }
        text.remove_prefix(n);
    }
    return out;
}

// Returns 0 only for empty text; an undecodable byte counts as a one-byte '?', so loops that step
// by the result always move on.
size_t next_glyph(std::string_view shown, char32_t& c) {
    if (shown.empty()) return 0;
    const size_t n = pcmodel::decode_utf8(shown, c);
    if (n > 0) return n;
    c = U'?';
    return 1;
}

int text_columns(std::string_view shown) {
    int columns = 0;
    while (!shown.empty()) {
        char32_t c = 0;
        shown.remove_prefix(next_glyph(shown, c));
        columns += std::max(glyph_columns(c), 0);
    }
    return columns;
}

// For "cannot open /home/user/projects/song.txt" in 30 columns, the text has 40, so the excess is
// 10. The path has 28 columns and needs at least 10 for "…/song.txt"; its target is 18, which
// gives "/home/us…/song.txt" and exactly 30 columns.
std::string fit_text(std::string_view text, int width) {
    std::string s = shown_text(text);
    if (width <= 0) return "";
    int excess = text_columns(s) - width;
    if (excess <= 0) return plain_blanks(s);
    // The longest path gives up columns first, down to its file name.
    for (;;) {
        // Searched anew in each round, since the replacement below moves the offsets.
        const std::vector<PathSpan> spans = find_paths(s);
        const PathSpan* longest = nullptr;
        int longest_columns = 0;
        for (const PathSpan& p : spans) {
            const std::string_view path = std::string_view(s).substr(p.begin, p.end - p.begin);
            const int columns = text_columns(path);
            const int least = 1 + text_columns(path.substr(p.name - p.begin));
            // A path already down to "…/name" has no more than its least and is passed over, which
            // is what ends the loop.
            if (columns > least && columns > longest_columns) {
                longest = &p;
                longest_columns = columns;
            }
        }
        if (longest == nullptr) break;
        const std::string_view path =
            std::string_view(s).substr(longest->begin, longest->end - longest->begin);
        const int least = 1 + text_columns(path.substr(longest->name - longest->begin));
        const int target = std::max(least, longest_columns - excess);
        // A string of its own, made before the replacement, because `path` points into `s`.
        const std::string shorter = shorten_path(path, longest->name - longest->begin, target);
        s.replace(longest->begin, longest->end - longest->begin, shorter);
        excess = text_columns(s) - width;
        if (excess <= 0) return plain_blanks(s);
    }
    return plain_blanks(take(s, width - 1) + std::string(ellipsis));
}

namespace {

// The words of shown text in lines of `width` columns, each line taking words while they fit.
// A word wider than a line is a path shortened in the middle, its file name kept whole, or
// else broken.
std::vector<std::string> fill(const std::string& s, int width) {
    std::vector<std::string> lines;
    std::string line;
    auto end_line = [&] {
        if (!line.empty()) lines.push_back(line);
        line.clear();
    };
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find(' ', at);
        if (end == std::string::npos) end = s.size();
        std::string_view word = std::string_view(s).substr(at, end - at);
        at = end + 1;
        // Runs of blanks yield empty words, so they shrink to a single blank between words.
        if (word.empty()) continue;
        const std::string joined =
            line.empty() ? std::string(word) : line + " " + std::string(word);
        if (text_columns(joined) <= width) {
            line = joined;
            continue;
        }
        // Declared out here because `word` may go on pointing into it after the block.
        std::string shortened;
        PathSpan span{};
        if (text_columns(word) > width && find_path(word, 0, span)) {
            shortened = std::string(word.substr(0, span.begin)) + std::string(ellipsis) +
                        std::string(word.substr(span.name));
            if (text_columns(shortened) <= width) {
                end_line();
                // The shortest form fits, so fit_text() starts again from the full word and keeps
                // as much of the directory as the line has room for.
                line = fit_text(word, width);
                continue;
            }
            word = shortened;  // even "…/name" is too wide: the name is broken
        }
        if (text_columns(word) <= width) {
            end_line();
            line = std::string(word);
            continue;
        }
        // A word that is broken anyway begins on the line it comes to.
        if (!line.empty()) {
            std::string_view rest;
            // One column goes to the blank: with "abc" on a line of 10, the word gets 6. On a full
            // line the width is negative and the word stays whole.
            const std::string head = take(word, width - text_columns(line) - 1, &rest);
            if (!head.empty()) {
                line += ' ';
                line += head;
                word = rest;
            }
        }
        end_line();
        while (text_columns(word) > width) {
            std::string_view rest;
            lines.push_back(take(word, width, &rest));
            word = rest;
        }
        // The tail stays open, so the next words can join it.
        line = std::string(word);
    }
    end_line();
    return lines;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int width, int max_lines) {
    if (width <= 0 || max_lines <= 0) return {};
    const std::string s = shown_text(text);
    // Text that fits skips fill() and keeps its runs of blanks; empty text gives one empty line.
    if (text_columns(s) <= width) return {plain_blanks(s)};
    std::vector<std::string> lines = fill(s, width);
    if (static_cast<int>(lines.size()) > max_lines) {
        std::string rest;
        // With 5 lines and room for 3, the last three are joined again and fitted into the third,
        // so the cut is marked with an ellipsis when they are too wide.
        for (size_t i = static_cast<size_t>(max_lines) - 1; i < lines.size(); ++i) {
            if (!rest.empty()) rest += ' ';
            rest += lines[i];
        }
        lines.resize(static_cast<size_t>(max_lines) - 1);
        lines.push_back(fit_text(rest, width));
    }
    for (std::string& line : lines) line = plain_blanks(line);
    return lines;
}

}  // namespace terminal
