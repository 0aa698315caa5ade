// The engine's settings file, TPK.CFG: text, one "name = value" a line, by the names and in
// the units of the Linux engine's settings file, so that EDIT can change it. Written by
// ENG_SAVE into a temporary file (TPK.$$$) that takes the old file's place only once its
// length on the disk is what was written, so a failed write leaves the old file whole.
#pragma once

#include <stdint.h>

#include "keyer/settings.h"

namespace settings_file {

// How a setting is written: a number in decimal, or a bit pattern in hex, the six KeyMap
// words, a text, or the Iambic mode as its letter.
enum class Kind : uint8_t { byte, word, hex_word, keymap, text, mode };

struct Field {
    uint8_t offset;  // in keyer::Settings
    Kind kind;
};

// By keyer::Setting; the names one after the other in NAMES, each ended by a zero.
constexpr uint8_t FIELD_COUNT = 15;
extern const Field FIELDS[FIELD_COUNT];
extern const char NAMES[];

// Set by the loader when TPK.CFG was not read whole: the next save first keeps it as TPK.BAD.
extern bool keep_copy;

// Nonzero when the settings were written to `path`.
uint16_t save(const char* path, const keyer::Settings& settings);

// Copies a path of at most resident::PATH_BYTES; the answer is where the copy's extension,
// its last three characters, is.
char* copy_path(const char* path, char* out);
// Puts another extension of three characters there.
void set_extension(char* extension, const char* other);

}  // namespace settings_file
