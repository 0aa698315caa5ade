// The loader's read of the settings file.
#pragma once

#include "keyer/settings.h"

namespace settings_file {

enum class Loaded { none, read, unreadable };

// The settings from `path` (or from the temporary file a save left behind), each value
// checked as the engine would take it; `settings` changes only when the file is good.
Loaded load(const char* path, keyer::Settings& settings);

}  // namespace settings_file
