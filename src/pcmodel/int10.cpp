// BIOS video service, interrupt 10h, on page 0 of the text modes.
#include "platform/bios_data.h"
#include "pcmodel/pc.h"

namespace pcmodel {
namespace {

uint8_t high(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
uint8_t low(uint16_t w) { return static_cast<uint8_t>(w); }
uint16_t word(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

constexpr uint8_t text_rows = 25;

}  // namespace

void Pc::video_service(machine::Registers& r) {
    using namespace bios_data;
    const uint8_t page = high(r.bx);
    switch (high(r.ax)) {
        case 0x01:  // set cursor shape: CH start line, CL end line
            memory_.write16(segment, cursor_shape, r.cx);
            break;
        case 0x02:  // set cursor position: DH row, DL column of page BH
            if (page < 8) memory_.write16(segment, static_cast<uint16_t>(cursor_position_page0 + 2 * page), r.dx);
            break;
        case 0x03:  // read cursor shape and position
            r.cx = memory_.read16(segment, cursor_shape);
            r.dx = page < 8 ? memory_.read16(segment, static_cast<uint16_t>(cursor_position_page0 + 2 * page)) : 0;
            break;
        case 0x0E:  // teletype output on the active page (always 0 here)
            teletype(low(r.ax));
            break;
        case 0x0F:  // get video mode: AL mode, AH columns, BH page
            r.ax = word(low(memory_.read16(segment, video_columns)), memory_.read8(segment, video_mode));
            r.bx = word(memory_.read8(segment, active_page), low(r.bx));
            break;
        case 0x12:  // alternate select; BL 10h: EGA information
            if (low(r.bx) == 0x10 && profile().answers_ega_information) {
                r.bx = word(0x00, 0x03);  // colour mode, 256 KiB
                r.cx = word(0x00, 0x09);  // feature bits, switch settings
            }
            break;
        default:
            break;
    }
}

void Pc::teletype(uint8_t ch) {
    using namespace bios_data;
    const uint16_t seg = text_segment();
    const uint8_t columns = low(memory_.read16(segment, video_columns));
    const uint16_t position = memory_.read16(segment, cursor_position_page0);
    uint8_t col = low(position);
    uint8_t row = high(position);
    auto cell = [&](uint8_t c, uint8_t r) { return static_cast<uint16_t>((r * columns + c) * 2); };

    switch (ch) {
        case 0x07: ++bells_; return;
        case 0x08: if (col > 0) --col; break;
        case 0x0D: col = 0; break;
        case 0x0A: ++row; break;
        default:
            memory_.write8(seg, cell(col, row), ch);
            if (++col >= columns) {
                col = 0;
                ++row;
            }
            break;
    }
    if (row >= text_rows) {
        // Scroll up one line; the new line takes the attribute under the cursor.
        row = text_rows - 1;
        const uint8_t fill = memory_.read8(seg, static_cast<uint16_t>(cell(col, row) + 1));
        for (uint8_t r = 0; r + 1 < text_rows; ++r) {
            for (uint8_t c = 0; c < columns; ++c) {
                memory_.write16(seg, cell(c, r), memory_.read16(seg, cell(c, static_cast<uint8_t>(r + 1))));
            }
        }
        for (uint8_t c = 0; c < columns; ++c) memory_.write16(seg, cell(c, row), word(fill, ' '));
    }
    memory_.write16(segment, cursor_position_page0, word(row, col));
}

}  // namespace pcmodel
