/*
 * Edits a fixed-length line in overwrite mode, seen through a window that follows the cursor.
 * scratch_line_key() lets a key push the cursor out of the window, and keep_cursor_in_window()
 * then moves the window or, at the line's ends, the text. clear_scratch_line() must run before the
 * first key, since ScratchLine has no initial values.
 */
#include "trial/scratch_line.h"

#include "screen/key_words.h"
#include "screen/text.h"

namespace {

// CP437 arrows and triangles.
constexpr char ARROW_UP = 24;
constexpr char ARROW_DOWN = 25;
constexpr char TRIANGLE_UP = 30;
constexpr char TRIANGLE_DOWN = 31;

constexpr int16_t TAB_WIDTH = 5;
constexpr uint8_t KEY_WITHOUT_CHARACTER = 0x80;
constexpr int16_t LAST_COLUMN = SCRATCH_WINDOW_LEN - 1;

// With the cursor inside the window the index is at most 20 + 27 = 47, the last character; the NUL
// at 48 is never the target.
char* at_cursor(ScratchLine& line) {
    return line.text + line.window_start + line.cursor;
}

void write(ScratchLine& line, char ch) {
    *at_cursor(line) = ch;
    ++line.cursor;
}

void delete_at_cursor(ScratchLine& line) {
    shift_left(at_cursor(line), ' ');
}

// The window moves one cell however far the cursor overshot: a tab from column 27 gives 30, then
// the window advances by 1 and the cursor returns to 27.
void keep_cursor_in_window(ScratchLine& line) {
    if (line.cursor > LAST_COLUMN) {
        if (line.window_start < SCRATCH_WINDOW_LAST_START) {
            ++line.window_start;
        } else {
            // The window is already at its last start, so the text shifts under it, with its own
            // first character passed along.
            shift_left(line.text, static_cast<uint8_t>(line.text[0]));
        }
        line.cursor = LAST_COLUMN;
    } else if (line.cursor < 0) {
        if (line.window_start > 0) {
            --line.window_start;
        } else {
            shift_right(static_cast<uint8_t>(line.text[SCRATCH_LINE_LEN - 1]), line.text);
        }
        line.cursor = 0;
    }
}

}  // namespace

void clear_scratch_line(ScratchLine& line) {
    fill_bytes(line.text, ' ', SCRATCH_LINE_LEN);
    line.text[SCRATCH_LINE_LEN] = '\0';
    line.window_start = 0;
    line.cursor = 0;
}

void scratch_line_key(ScratchLine& line, uint16_t key) {
    switch (key) {
        case key_word::backspace:
            // In the window's first column backspace does nothing, even when text lies to the left
            // of the window.
            if (line.cursor > 0) {
                --line.cursor;
                delete_at_cursor(line);
            }
            break;
        case key::del:
            delete_at_cursor(line);
            break;
        case key_word::tab:
            // Stops are multiples of 5 within the window, not the text: 7 goes to 7 - 2 + 5 = 10,
            // and 10 to 15.
            line.cursor = static_cast<int16_t>(line.cursor - line.cursor % TAB_WIDTH + TAB_WIDTH);
            break;
        case key::shift_tab:
            if (line.cursor > 0) {
                // Stepping back first lets a cursor already on a stop reach the one before: 10
                // becomes 9, then 5.
                --line.cursor;
                line.cursor = static_cast<int16_t>(line.cursor - line.cursor % TAB_WIDTH);
            }
            break;
        case key_word::enter:
            clear_scratch_line(line);
            break;
        case key::home:
            line.cursor = 0;
            break;
        case key::end:
            // The window's last column, not the end of the text; the window stays where it is.
            line.cursor = LAST_COLUMN;
            break;
        case key::left:
            --line.cursor;
            break;
        case key::right:
            ++line.cursor;
            break;
        case key::up:
            write(line, ARROW_UP);
            break;
        case key::down:
            write(line, ARROW_DOWN);
            break;
        case key::page_up:
            write(line, TRIANGLE_UP);
            break;
        case key::page_down:
            write(line, TRIANGLE_DOWN);
            break;
        default: {
            const auto ch = static_cast<uint8_t>(key);
            const auto scan = static_cast<uint8_t>(key >> 8);
            // A key with no character byte is shown by its scan code with the high bit set: F1,
            // 0x3B00, writes 0xBB.
            write(line, static_cast<char>(ch != 0 ? ch : scan | KEY_WITHOUT_CHARACTER));
            break;
        }
    }
    // Each case ends here, because tab, the arrows and write() may leave the cursor at -1 or past
    // column 27.
    keep_cursor_in_window(line);
}

void scratch_window(const ScratchLine& line, char* out) {
    // window_start is at most 20, so the last character read is text[47].
    for (int16_t i = 0; i < SCRATCH_WINDOW_LEN; ++i) out[i] = line.text[line.window_start + i];
    out[SCRATCH_WINDOW_LEN] = '\0';
}
