/*
 * Draws text by storing character and attribute pairs in video memory, at the position and in the
 * attribute held by the shared screen state. The string and fill routines turn that position into
 * a byte offset, store cell by cell and then advance the column or row, so draw_box can chain them
 * along its edges. With snow_check set, each store first waits for a retrace. The BIOS cursor is
 * moved separately, through interrupt 0x10.
 */
#include "screen/output.h"

#include "platform/machine.h"
#include "screen/screen_state.h"

namespace {

constexpr uint8_t CRT_RETRACE_BIT = 0x01;

// A cell takes two bytes: with 160-byte rows, column 5 of row 2 lies at 2 * 160 + 10 = 330.
uint16_t cell_address(uint16_t col, uint16_t row) {
    return static_cast<uint16_t>(row * screen.row_bytes + 2 * col);
}

uint16_t cell(uint16_t ch) {
    return static_cast<uint16_t>(screen.text_attr << 8 | (ch & 0xFF));
}

// Waits for the start of a horizontal retrace with interrupts off; the caller writes and
// enables them again.
void wait_for_retrace() {
    // An interrupt handler running between the sighting of the retrace and the store could use up
    // the short retrace.
    machine::disable_interrupts();
    // A retrace already under way may be nearly over, so it is let pass; the second loop then
    // catches the next one at its start.
    while (machine::port_in(screen.status_port) & CRT_RETRACE_BIT) {
    }
    while (!(machine::port_in(screen.status_port) & CRT_RETRACE_BIT)) {
    }
}

void store_word(uint16_t address, uint16_t value, bool wait) {
    if (!wait) {
        machine::poke_word(screen.video_seg, address, value);
        return;
    }
    wait_for_retrace();
    machine::poke_word(screen.video_seg, address, value);
    machine::enable_interrupts();
}

// count copies of one word, each step_bytes after the one before.
void store_run(uint16_t address, uint16_t value, uint16_t count, uint16_t step_bytes) {
    const bool wait = screen.snow_check != 0;
    for (uint16_t i = 0; i < count; ++i) {
        store_word(address, value, wait);
        address = static_cast<uint16_t>(address + step_bytes);
    }
}

struct BoxChars {
    uint8_t top_left, top, top_right, side, bottom_left, bottom, bottom_right;
};

// Rows follow the order of the BOX_ constants, which index them after BOX_SINGLE is subtracted.
constexpr BoxChars box_styles[] = {
    {218, 196, 191, 179, 192, 196, 217},  // BOX_SINGLE
    {201, 205, 187, 186, 200, 205, 188},  // BOX_DOUBLE
    {220, 220, 220, 219, 223, 223, 223},  // BOX_HALF_INNER
    {219, 223, 219, 219, 219, 220, 219},  // BOX_HALF_OUTER
    {220, 220, 220, 219, 219, 220, 219},  // BOX_HALF_LOW
    {219, 223, 219, 219, 223, 223, 223},  // BOX_HALF_HIGH
};

BoxChars box_chars(uint16_t style) {
    // Nine bits keep the BOX_ values apart from characters: 257 picks row 1, while 0x2A draws the
    // whole box with '*'.
    const uint16_t masked = style & 0x1FF;
    if (masked >= BOX_SINGLE && masked <= BOX_HALF_HIGH) return box_styles[masked - BOX_SINGLE];
    const auto ch = static_cast<uint8_t>(style);
    return {ch, ch, ch, ch, ch, ch, ch};
}

machine::Registers video_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    machine::Registers r{ax, bx, cx, dx, 0};
    machine::bios_interrupt(0x10, r);
    return r;
}

}  // namespace

// Nothing is clipped or interpreted: a newline is stored as a glyph, and text past the right edge
// runs on into the next row's cells while text_row stays.
void put_string(const char* text) {
    const bool wait = screen.snow_check != 0;
    uint16_t address = cell_address(screen.text_col, screen.text_row);
    uint16_t count = 0;
    for (; text[count] != '\0'; ++count) {
        store_word(address, cell(static_cast<uint8_t>(text[count])), wait);
        address = static_cast<uint16_t>(address + 2);
    }
    screen.text_col = static_cast<int16_t>(screen.text_col + count);
}

void put_char(uint16_t ch) { fill_right(ch, 1); }

void fill_right(uint16_t ch, uint16_t count) {
    store_run(cell_address(screen.text_col, screen.text_row), cell(ch), count, 2);
    screen.text_col = static_cast<int16_t>(screen.text_col + count);
}

// The step of 2 + row_skip is one whole row: at 80 columns, 2 + 158 = 160 bytes. The column stays
// put.
void fill_down(uint16_t ch, uint16_t count) {
    store_run(cell_address(screen.text_col, screen.text_row), cell(ch), count,
              static_cast<uint16_t>(2 + screen.row_skip));
    screen.text_row = static_cast<int16_t>(screen.text_row + count);
}

void paint_attr(uint16_t count) {
    const bool wait = screen.snow_check != 0;
    // The attribute is the odd byte of a cell, so the characters stay as they are.
    uint16_t address = static_cast<uint16_t>(cell_address(screen.text_col, screen.text_row) + 1);
    for (uint16_t i = 0; i < count; ++i) {
        if (wait) wait_for_retrace();
        machine::poke_byte(screen.video_seg, address, screen.text_attr);
        if (wait) machine::enable_interrupts();
        address = static_cast<uint16_t>(address + 2);
    }
}

void clear_rect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
    // Without this, right two or more below left would wrap the unsigned width to a huge count.
    if (right < left || bottom < top) return;
    const auto width = static_cast<uint16_t>(right - left + 1);
    // Counted so that a bottom of 0xFFFF ends the loop too.
    for (uint16_t row = top;; ++row) {
        store_run(cell_address(left, row), cell(' '), width, 2);
        if (row == bottom) break;
    }
}

void draw_box(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t style,
              uint16_t attr) {
    const BoxChars chars = box_chars(style);
    screen.text_attr = static_cast<uint8_t>(attr);
    // A box without inner cells on either axis would have edges of -1 cells: draw nothing.
    if (right > left && bottom > top) {
        const auto w = static_cast<uint16_t>(right - left - 1);
        const auto h = static_cast<uint16_t>(bottom - top - 1);
        screen.text_col = static_cast<int16_t>(left);
        screen.text_row = static_cast<int16_t>(top);
        put_char(chars.top_left);
        fill_right(chars.top, w);
        put_char(chars.top_right);
        screen.text_col = static_cast<int16_t>(left);
        screen.text_row = static_cast<int16_t>(top + 1);
        fill_down(chars.side, h);
        // The left side ended with the row at bottom and the column still at left, so the bottom
        // edge follows on directly and leaves the column at right for the last side.
        put_char(chars.bottom_left);
        fill_right(chars.bottom, w);
        screen.text_row = static_cast<int16_t>(top + 1);
        fill_down(chars.side, h);
        put_char(chars.bottom_right);
    }
    // Set even when nothing was drawn, so callers find the same end position for every size.
    screen.text_col = static_cast<int16_t>(right + 1);
    screen.text_row = static_cast<int16_t>(bottom);
}

void put_field(uint16_t col, const char* text, uint16_t offset) {
    screen.text_col = static_cast<int16_t>(col);
    put_string(text);
    // Counted from col because put_string has already moved text_col past the text.
    set_cursor(static_cast<uint16_t>(col + offset), static_cast<uint16_t>(screen.text_row));
}

void tty_char(uint16_t ch) { video_call(static_cast<uint16_t>(0x0E00 | (ch & 0xFF)), 0x0007, 0, 0); }

void hide_cursor() {
    // Bit 5 of the start line (0x20 in the high byte) turns the cursor off.
    video_call(0x0100, 0, 0x2020, 0);
    set_cursor(0, 0);
}

void set_cursor(uint16_t col, uint16_t row) {
    // Row goes in the high byte, column in the low: column 10, row 5 gives 0x050A.
    video_call(0x0200, 0, 0, static_cast<uint16_t>((row & 0xFF) << 8 | (col & 0xFF)));
}

// The mask also clears the cursor-off bit, so a shape set here can't hide the cursor that way.
void set_cursor_shape(uint16_t shape) { video_call(0x0100, 0, shape & 0x0F0F, 0); }
