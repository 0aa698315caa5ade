// Outside text made safe to show in a message on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace enginehost {

// `text` with control characters (C0, DEL, C1), the characters that change how the text
// reads without showing (bidirectional controls, zero-width joiners and spaces, the byte
// order mark, tags) and bytes that are no UTF-8 written as \xNN,
// cut after `limit` characters with "..." when longer; 0 keeps it whole.
std::string printable(std::string_view text, size_t limit = 60);

}  // namespace enginehost
