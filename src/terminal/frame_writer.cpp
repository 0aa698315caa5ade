/*
 * Turns cells and text into terminal bytes, collected in one buffer until take() hands them over.
 * Each drawing call compares the wanted cursor place and style with the tracked ones and appends
 * only the difference. Tracking holds only if the taken bytes are sent in order and any outside
 * write is reported through forget(), forget_cursor() or curses_wrote().
 */
#include "terminal/frame_writer.h"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

#include <cstring>

#include "pcmodel/cp437.h"
#include "terminal/text_fit.h"

namespace terminal {

void append_cap(std::string& out, const char* cap) {
    if (cap == nullptr) return;
    for (const char* p = cap; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* close = std::strchr(p, '>');
            if (close != nullptr) {
                // Leaves p on the '>', which the loop then steps over: "ab$<5>c" gives "abc". An
                // unclosed mark is copied as it stands.
                p = close;
                continue;
            }
        }
        out += *p;
    }
}

void FrameWriter::set_terminal(const Capabilities& caps, ColorDepth depth, int width) {
    caps_ = caps;
    depth_ = depth;
    columns_ = width;
    forget();
}

void FrameWriter::forget() {
    known_ = false;
    row_ = col_ = -1;
}

void FrameWriter::curses_wrote() {
    known_ = true;
    bold_ = blink_ = underline_ = reverse_ = coloured_ = false;
    fg_ = bg_ = -1;
    row_ = col_ = -1;
}

void FrameWriter::to_normal() {
    // An unknown state does not count as normal, so after forget() the reset is sent.
    if (normal()) return;
    append_cap(out_, caps_.sgr0);
    known_ = true;
    bold_ = blink_ = underline_ = reverse_ = coloured_ = false;
    fg_ = bg_ = -1;
}

void FrameWriter::style(const CellStyle& s) {
    // Only a reset turns a video attribute off, and it takes the colours with it.
    if (!known_ || (bold_ && !s.bold) || (blink_ && !s.blink) || (underline_ && !s.underline) ||
        (reverse_ && !s.reverse)) {
        known_ = false;
        // Bold red to plain red sends the reset and then red again, because fg_ is back at -1.
        to_normal();
    }
    auto turn_on = [&](bool want, bool& on, const char* cap) {
        if (want && !on) {
            append_cap(out_, cap);
            on = true;
        }
    };
    turn_on(s.bold, bold_, caps_.bold);
    turn_on(s.blink, blink_, caps_.blink);
    turn_on(s.underline, underline_, caps_.smul);
    turn_on(s.reverse, reverse_, caps_.rev);
    if (depth_ == ColorDepth::none) return;
    const int fg = terminal_colour(s.fg, depth_);
    const int bg = terminal_colour(s.bg, depth_);
    if (fg != fg_ && caps_.setaf != nullptr) {
        append_cap(out_, tiparm(caps_.setaf, fg));
        fg_ = fg;
        coloured_ = true;
    }
    if (bg != bg_ && caps_.setab != nullptr) {
        append_cap(out_, tiparm(caps_.setab, bg));
        bg_ = bg;
        coloured_ = true;
    }
}

void FrameWriter::move_cursor(int row, int col) {
    // A forgotten cursor is -1 and matches no real place, so it is always addressed.
    if (row == row_ && col == col_) return;
    append_cap(out_, tiparm(caps_.cup, row, col));
    row_ = row;
    col_ = col;
}

void FrameWriter::cell(int row, int col, const CellStyle& s, char32_t glyph) {
    move_cursor(row, col);
    style(s);
    pcmodel::append_utf8(out_, s.invisible ? U' ' : glyph);
    // A cell at (3, 10) leaves the cursor at (3, 11), so the next one in the row needs no move.
    row_ = row;
    col_ = col + 1;
    // At the right margin the cursor waits to wrap: where it is next is not safe to assume.
    if (col_ >= columns_) row_ = col_ = -1;
}

void FrameWriter::text(int row, int col, std::string_view shown, const CellStyle* s) {
    while (!shown.empty()) {
        char32_t glyph = 0;
        shown.remove_prefix(next_glyph(shown, glyph));
        const int width = glyph_columns(glyph);
        // Glyphs without width are dropped and take no column.
        if (width <= 0) continue;
        move_cursor(row, col);
        if (s != nullptr) {
            style(*s);
        } else {
            to_normal();
        }
        pcmodel::append_utf8(out_, glyph);
        col += width;
        row_ = row;
        col_ = col;
        // A glyph two columns wide at column 10 puts the next at 12, by an explicit move.
        if (width != 1 || col_ >= columns_) row_ = col_ = -1;
    }
}

void FrameWriter::flow(const CellStyle& s, char32_t glyph) {
    style(s);
    pcmodel::append_utf8(out_, s.invisible ? U' ' : glyph);
    row_ = col_ = -1;
}

std::string FrameWriter::take() {
    // Only the buffer is emptied; the tracked state stays, so the next bytes continue from these.
    std::string bytes;
    bytes.swap(out_);
    return bytes;
}

}  // namespace terminal
