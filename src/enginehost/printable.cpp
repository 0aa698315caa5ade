#include "enginehost/printable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "pcmodel/cp437.h"

namespace enginehost {
namespace {

// Characters that show nothing of their own and change how the text around them reads or
// compares: the zero-width joiners and spaces, the word joiner and invisible operators, the
// byte order mark, the interlinear annotation controls, the soft hyphen, the tags.
bool is_invisible_format(char32_t code) {
    return code == 0x00AD || (code >= 0x200B && code <= 0x200D) ||
           (code >= 0x2060 && code <= 0x2064) || (code >= 0x206A && code <= 0x206F) ||
           code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB) ||
           (code >= 0xE0000 && code <= 0xE007F);
}

// The length of the UTF-8 sequence at the start of `s` when it is a printable character,
// else 0.
size_t printable_sequence(std::string_view s) {
    const auto lead = static_cast<uint8_t>(s[0]);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    if (lead < 0x80) return 0;
    char32_t code = 0;
    const size_t length = pcmodel::decode_utf8(s, code);
    if (code < 0xA0) return 0;  // the C1 controls, CSI among them
    if (pcmodel::is_layout_control(code) || is_invisible_format(code)) return 0;
    return length;
}

}  // namespace

std::string printable(std::string_view text, size_t limit) {
    std::string out;
    size_t shown = 0;
    while (!text.empty()) {
        if (limit != 0 && shown == limit) {
            out += "...";
            break;
        }
        const size_t n = printable_sequence(text);
        // A character that is not shown goes out whole, byte by byte.
        char32_t code = 0;
        const size_t escaped = n > 0 ? 0 : std::max<size_t>(1, pcmodel::decode_utf8(text, code));
        if (n > 0) {
            out.append(text.substr(0, n));
        } else {
            for (size_t i = 0; i < escaped; ++i) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<uint8_t>(text[i]));
                out += buf;
            }
        }
        text.remove_prefix(n > 0 ? n : escaped);
        ++shown;
    }
    return out;
}

}  // namespace enginehost
