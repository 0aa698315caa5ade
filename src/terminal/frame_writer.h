// The bytes that bring a terminal's cells up to date: it keeps what the terminal has (cursor
// position, colours, video attributes) and sends only what differs, with the terminal's own
// capability strings. The exact colours stay those of cell_style.
#pragma once

#include <string>
#include <string_view>

#include "terminal/cell_style.h"

namespace terminal {

// A terminfo string as bytes to send; the padding marks ($<5>) are for real serial lines.
void append_cap(std::string& out, const char* cap);

class FrameWriter {
  public:
    // Terminfo strings; a missing one is nullptr and that part is not sent.
    struct Capabilities {
        const char* cup = nullptr;
        const char* setaf = nullptr;
        const char* setab = nullptr;
        const char* sgr0 = nullptr;
        const char* bold = nullptr;
        const char* blink = nullptr;
        const char* smul = nullptr;
        const char* rev = nullptr;
    };

    void set_terminal(const Capabilities& caps, ColorDepth depth, int width);
    // Something else wrote to the terminal: its state is not known.
    void forget();
    // The cursor was moved by someone else.
    void forget_cursor() { row_ = col_ = -1; }
    // curses wrote to the terminal, which it always leaves in normal video.
    void curses_wrote();
    // The cell at (row, col), 0-based, in that style.
    void cell(int row, int col, const CellStyle& style, char32_t glyph);
    // A glyph in that style wherever the cursor is, for text that flows on by itself (the
    // screen left behind on the terminal's own screen); where the cursor is then is not known.
    void flow(const CellStyle& style, char32_t glyph);
    // Shown text (text_fit's shown_text) from (row, col) on, in that style, or when `style` is
    // null in normal video with the terminal's own colours. The cursor is placed again after a
    // wide character, so that a terminal that measures it otherwise keeps the rest in place.
    void text(int row, int col, std::string_view shown, const CellStyle* style);
    // The cursor to (row, col), unless it is there.
    void move_cursor(int row, int col);
    // Normal video, as curses takes the terminal to be whenever it writes itself.
    void to_normal();
    bool normal() const {
        return known_ && !bold_ && !blink_ && !underline_ && !reverse_ && !coloured_;
    }
    // What is to be sent so far; the writer keeps it no longer.
    std::string take();

  private:
    void style(const CellStyle& s);

    Capabilities caps_;
    ColorDepth depth_ = ColorDepth::none;
    int columns_ = 80;
    std::string out_;
    bool known_ = false;  // the video attributes and colours below are the terminal's
    bool bold_ = false;
    bool blink_ = false;
    bool underline_ = false;
    bool reverse_ = false;
    bool coloured_ = false;  // a colour was set since the last reset
    int fg_ = -1;            // terminal colour numbers; -1 the terminal's default
    int bg_ = -1;
    int row_ = -1;  // the cursor; -1 not known
    int col_ = -1;
};

}  // namespace terminal
