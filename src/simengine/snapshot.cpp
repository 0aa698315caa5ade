/*
 * Turns settings into a fixed 512-byte image and back. Both directions walk the same offsets and
 * the same two member tables, so a field's place is decided once for writing and reading.
 * Reordering a table or moving an offset changes the layout and calls for a new format number, or
 * older images would be read into the wrong fields.
 */
#include "simengine/snapshot.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace simengine {
namespace {

constexpr std::string_view magic = "TPKS";
constexpr uint16_t format = 1;
constexpr size_t switches_at = 6;
constexpr size_t key_map_at = 10;
// The offsets follow from the sizes before them: six key map words from 10 end at 22, and seven
// words from 22 end at 36.
constexpr size_t words_at = 22;
constexpr size_t texts_at = 36;
constexpr size_t text_bytes = 1 + MAX_TEXT;
// This also keeps a length within its byte: (512 - 36) / 3 leaves at most 158 bytes a text, so
// MAX_TEXT is at most 157.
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
constexpr std::string Settings::*texts[] = {&Settings::directory, &Settings::program_name,
                                            &Settings::macro_name};

// Low byte first: 0x0102 is stored as 02 01.
void put16(Snapshot& s, size_t at, uint16_t v) {
    s[at] = static_cast<uint8_t>(v);
    s[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const Snapshot& s, size_t at) {
    return static_cast<uint16_t>(s[at] | s[at + 1] << 8);
}

}  // namespace

Snapshot make_snapshot(const Settings& settings) {
    Snapshot s{};
    for (size_t i = 0; i < magic.size(); ++i) s[i] = static_cast<uint8_t>(magic[i]);
    put16(s, magic.size(), format);
    s[switches_at] = settings.key_interface;
    s[switches_at + 1] = settings.key_count;
    s[switches_at + 2] = settings.code_pacing;
    for (size_t i = 0; i < settings.key_map.size(); ++i) {
        put16(s, key_map_at + 2 * i, settings.key_map[i]);
    }
    for (size_t i = 0; i < std::size(words); ++i) put16(s, words_at + 2 * i, settings.*words[i]);
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string& text = settings.*texts[i];
        const size_t at = texts_at + i * text_bytes;
        // A longer text is cut to MAX_TEXT bytes, so that it cannot run into the next one.
        const size_t n = std::min(text.size(), MAX_TEXT);
        s[at] = static_cast<uint8_t>(n);
        for (size_t j = 0; j < n; ++j) s[at + 1 + j] = static_cast<uint8_t>(text[j]);
    }
    return s;
}

bool read_snapshot(const Snapshot& s, Settings& settings) {
    for (size_t i = 0; i < magic.size(); ++i) {
        if (s[i] != static_cast<uint8_t>(magic[i])) return false;
    }
    if (get16(s, magic.size()) != format) return false;
    // Filled apart and copied over only at the end, so a rejected image leaves the caller's
    // settings untouched.
    Settings read;
    read.key_interface = s[switches_at];
    read.key_count = s[switches_at + 1];
    read.code_pacing = s[switches_at + 2];
    for (size_t i = 0; i < read.key_map.size(); ++i) read.key_map[i] = get16(s, key_map_at + 2 * i);
    for (size_t i = 0; i < std::size(words); ++i) read.*words[i] = get16(s, words_at + 2 * i);
    for (size_t i = 0; i < std::size(texts); ++i) {
        const size_t at = texts_at + i * text_bytes;
        // A greater length would take in bytes beyond this text's own field.
        if (s[at] > MAX_TEXT) return false;
        read.*texts[i] = std::string(reinterpret_cast<const char*>(&s[at + 1]), s[at]);
    }
    settings = read;
    return true;
}

}  // namespace simengine
