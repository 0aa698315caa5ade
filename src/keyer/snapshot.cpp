/*
 * Turns the settings into a fixed 512-byte image and back. Writing goes byte by byte, each byte
 * computed from its offset alone, so no buffer is needed; reading takes the whole image and builds
 * a complete record before handing it over. Both sides share the offsets and the member pointer
 * tables below, so a change to either changes the format for both.
 */
#include "keyer/snapshot.h"

namespace keyer {
namespace {

constexpr char magic[] = "TPKS";
constexpr uint16_t magic_bytes = 4;
constexpr uint16_t format = 1;
constexpr uint16_t switches_at = 6;
constexpr uint16_t key_map_at = 10;
constexpr uint16_t words_at = 22;
constexpr uint16_t texts_at = 36;
constexpr uint16_t text_bytes = 1 + SNAPSHOT_TEXT;
// Three texts of 121 bytes from offset 36 end at 399.
static_assert(texts_at + 3 * text_bytes <= SNAPSHOT_BYTES);

// The word settings in their order in the snapshot.
constexpr uint16_t Settings::*words[] = {
    &Settings::wpm,
    &Settings::tone_hz,
    &Settings::letter_timeout_half_dots,
    &Settings::space_timeout_half_dots,
    &Settings::help_on,
    &Settings::macro_limit_paragraphs,
    &Settings::display,
};
constexpr Text Settings::*texts[] = {&Settings::directory, &Settings::program_name,
                                     &Settings::macro_name};
// This order is the image's, not that of the Settings record, where the key count comes first.
constexpr uint8_t Settings::*switch_bytes[] = {&Settings::key_interface, &Settings::key_count,
                                               &Settings::code_pacing, &Settings::iambic};

uint16_t get16(const Snapshot& s, uint16_t at) {
    return static_cast<uint16_t>(s.bytes[at] | s.bytes[at + 1] << 8);
}

}  // namespace

uint8_t snapshot_byte(const Settings& s, uint16_t at) {
    if (at < magic_bytes) return static_cast<uint8_t>(magic[at]);
    // Low byte first: offset 4 gives 1 and offset 5 gives 0.
    if (at < switches_at) return static_cast<uint8_t>(format >> (8 * (at - magic_bytes)));
    if (at < key_map_at) return s.*switch_bytes[at - switches_at];
    // The word fields start at even offsets, so an odd offset is a high byte: 23 is the high byte
    // of wpm. The range tests run upwards, each relying on those before it.
    const uint8_t high = (at & 1) != 0 ? 8 : 0;
    if (at < words_at) return static_cast<uint8_t>(s.key_map[(at - key_map_at) / 2] >> high);
    if (at < texts_at) return static_cast<uint8_t>(s.*words[(at - words_at) / 2] >> high);
    if (at >= texts_at + 3 * text_bytes) return 0;
    const Text& text = s.*texts[(at - texts_at) / text_bytes];
    // Offset 157 is 121 past texts_at, so it is text 1 at place 0, the length byte of the program
    // name.
    const uint16_t i = (at - texts_at) % text_bytes;
    if (i == 0) return text.length;
    return i <= text.length ? static_cast<uint8_t>(text.bytes[i - 1]) : 0;
}

bool read_snapshot(const Snapshot& s, Settings& settings) {
    for (uint16_t i = 0; i < magic_bytes; ++i) {
        if (s.bytes[i] != static_cast<uint8_t>(magic[i])) return false;
    }
    if (get16(s, magic_bytes) != format) return false;
    // Filled apart from the caller's record, so that a text refused late leaves that record whole.
    Settings read;
    for (uint16_t i = 0; i < 4; ++i) read.*switch_bytes[i] = s.bytes[switches_at + i];
    for (uint8_t i = 0; i < KeyMap::size(); ++i) {
        read.key_map[i] = get16(s, static_cast<uint16_t>(key_map_at + 2 * i));
    }
    for (uint16_t i = 0; i < 7; ++i) read.*words[i] = get16(s, words_at + 2 * i);
    for (uint16_t i = 0; i < 3; ++i) {
        const uint16_t at = static_cast<uint16_t>(texts_at + i * text_bytes);
        // A length over MAX_TEXT is refused, not cut short. Bytes past the length are zeroed by
        // assign(), whatever the image holds there.
        if (!(read.*texts[i])
                 .assign(reinterpret_cast<const char*>(&s.bytes[at + 1]), s.bytes[at])) {
            return false;
        }
    }
    settings = read;
    return true;
}

}  // namespace keyer
