// The engine's settings file: a signature, the settings record as the engine holds it, and a
// sum over it. Written by ENG_SAVE into a temporary file that only then takes the old one's
// place, so a failed write leaves the old file whole.
#pragma once

#include <stdint.h>

#include "keyer/settings.h"

namespace settings_file {

constexpr char SIGNATURE[4] = {'T', 'P', 'K', 1};

struct Image {
    char signature[4];
    uint16_t bytes;  // of the settings record, which another build may lay out otherwise
    keyer::Settings settings;
    uint16_t sum;
};
static_assert(sizeof(Image) == 8 + sizeof(keyer::Settings), "the file is the record unpadded");

uint16_t sum_of(const keyer::Settings& settings);

// Nonzero when the settings were written to `path`.
uint16_t save(const char* path, const keyer::Settings& settings);

// The same path with the temporary file's extension.
void temporary_path(const char* path, char* out, uint16_t bytes);

}  // namespace settings_file
