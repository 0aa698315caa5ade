// Apart from the hosted engine, so that setup, which only passes the address on, links none of
// the engine's code.
#include "enginehost/hosted_engine.h"
#include "enginehost/resident.h"

namespace enginehost {
namespace {

// A word as four letters A..P, most significant first.
std::string letters(uint16_t word) {
    std::string out;
    for (int shift = 12; shift >= 0; shift -= 4)
        out += static_cast<char>('A' + (word >> shift & 0xF));
    return out;
}

}  // namespace

std::string entry_argument() {
    // Appended piece by piece: "@" + std::string trips GCC 12's false -Wrestrict (GCC bug
    // 105329) in optimised builds.
    std::string text(1, '@');
    text += letters(layout::segment);
    text += ':';
    text += letters(layout::entry);
    return text;
}

}  // namespace enginehost
