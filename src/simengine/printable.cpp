/*
 * Makes arbitrary bytes fit to show: well-formed UTF-8 characters outside the control ranges pass
 * unchanged, and whatever else is there comes out byte by byte as \xHH.
 */
#include "simengine/printable.h"

#include <cstdint>
#include <cstdio>

namespace simengine {
namespace {

// The length of the UTF-8 sequence at the start of `s` when it is a printable character,
// else 0.
size_t printable_sequence(std::string_view s) {
    const auto lead = static_cast<uint8_t>(s[0]);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(s[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // Indexed by length, the least code that needs that many bytes, which refuses overlong forms:
    // E0 82 A9 gives 0xA9, below 0x800, since C2 A9 already spells it.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code < 0xA0) return 0;  // the C1 controls, CSI among them
    return length;
}

}  // namespace

std::string printable(std::string_view text, size_t limit) {
    std::string out;
    size_t shown = 0;
    while (!text.empty()) {
        // The limit counts characters and escapes, not bytes, and 0 means none. The dots come only
        // when text is left: at 3, "abc" stays whole and "abcd" becomes "abc...".
        if (limit != 0 && shown == limit) {
            out += "...";
            break;
        }
        const size_t n = printable_sequence(text);
        if (n > 0) {
            out.append(text.substr(0, n));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<uint8_t>(text[0]));
            out += buf;
        }
        // A bad sequence gives up only its first byte, so E2 41 shows as \xE2 and then A.
        text.remove_prefix(n > 0 ? n : 1);
        ++shown;
    }
    return out;
}

}  // namespace simengine
