// The settings file: plain text, one "name = value" a line, '#' comments and blank lines
// allowed. A missing file means defaults; a file is only ever replaced whole.
#pragma once

#include <string>

#include "enginehost/settings.h"

namespace enginehost {

// in_part: some lines could not be taken.
enum class LoadResult { loaded, missing, failed, in_part };

// On `failed` (a file that cannot be read at all) `error` names the file and why, and
// `settings` is left as it was. A line it cannot take (no "name = value", an unknown name, a
// bad value, a value setup's form cannot show: in_form_range) leaves that setting at its
// built-in value and the rest are used: `in_part`, with `error` telling each such line by its
// number, and a value's allowed range, one line each. Outside text in `error` is made
// printable.
LoadResult load_settings_file(const std::string& path, Settings& settings, std::string& error);

// Writes a temporary file of its own beside `path` (.NAME.tapikeyer-save-XXXXXX, unique to
// this save), flushes it to the disk and renames it over `path`,
// creating the folder when it is missing. The new file starts with a comment of what each
// setting is (settings_file_comment, which replaces the one an earlier save wrote); the
// comments and blank lines of the file it replaces stay where they were, each value is
// written in the line that held it, and settings the file had no line for follow at the end.
// A file something else changed since this process last read or wrote it is not written
// over at once: the save and its retry fail, saying so, and the save after writes over it.
// Symbolic links are followed as the kernel's protected_symlinks rule allows: in a sticky
// folder anyone may write, only a link of the user's own or of the folder's owner. A `path` that is
// a symbolic link is written through: the file it leads to is replaced, in that file's folder, and
// the link stays. The new file keeps the old one's mode and, where the process may, its owner. True
// only when the new file is safely in place; on failure the old file is untouched and `error` says
// why. Refused while refuse_saves holds a reason for the file.
bool save_settings_file(const std::string& path, const Settings& settings, std::string& error);

// From now on a save that would replace the file `path` leads to fails with `why` (empty:
// saves go ahead again). For a file whose lock could not be taken: another engine may be
// saving there, unseen.
void refuse_saves(const std::string& path, const std::string& why);

// Removes the temporary files saves of `path` left when they were cut short (a process
// killed while it saved). Only while holding the file's lock, which every saver holds.
void remove_stale_temporaries(const std::string& path);

// The file a settings path leads to, through any number of symbolic links: what a save
// replaces. False with a message for a link that cannot be followed.
bool follow_settings_links(std::string& path, std::string& error);

// Before a save replaces a settings file that could not be read, a copy of it is kept beside
// it as PATH.unreadable (PATH.unreadable-2, -3, ... when that name is taken; through links,
// as a save goes), with the old file's mode. `kept` names the copy; it stays empty when there
// is no longer a file there. False with a message when what is there is no regular file or
// no copy could be made.
bool keep_unreadable_file(const std::string& path, std::string& kept, std::string& error);

}  // namespace enginehost
