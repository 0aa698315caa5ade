#include "screen/text.h"
#include "trial/test_setup.h"

namespace {
constexpr char DOT_CELL = '\xF9';  // CP437 middle dot
constexpr char DASH_CELL = '-';
}  // namespace

void render_pattern(uint16_t code, char* out) {
    fill_bytes(out, ' ', PATTERN_CELLS);
    auto rest = static_cast<uint8_t>(code);
    if (rest <= 1) return;
    // The elements end at bit 0 and the highest 1 bit marks their start, so they fill the
    // cells from the right.
    for (uint16_t cell = PATTERN_CELLS; cell > 0; --cell) {
        const bool dot = (rest & 1) != 0;
        rest = static_cast<uint8_t>(rest >> 1);
        if (rest == 0) return;
        out[cell - 1] = dot ? DOT_CELL : DASH_CELL;
    }
}
