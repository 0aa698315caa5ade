// The loader's read of the settings file.
#pragma once

#include "keyer/settings.h"

namespace settings_file {

// Takes into `settings` what the settings file at `path` holds, each value checked as the
// engine would take it, and says on standard output what it could not take: a line with its
// number (the other lines are used), or the whole file. Without the file it reads the
// temporary file of a save cut short, only when that is whole. A file of the old binary form
// is read and saved again as text. True when it said anything.
bool load(const char* path, keyer::Settings& settings);

}  // namespace settings_file
