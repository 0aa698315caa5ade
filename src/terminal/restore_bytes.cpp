/*
 * Joins the loaded terminfo entry's reset strings into one, ending on a fresh line.
 */
#include "terminal/restore_bytes.h"

#include <curses.h>
#include <term.h>

namespace terminal {

std::string restore_bytes() {
    std::string bytes;
    for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
        const char* cap = tigetstr(name);
        // tigetstr gives null for an absent capability, -1 for a non-string one.
        if (cap != nullptr && cap != reinterpret_cast<const char*>(-1)) bytes += cap;
    }
    return bytes + "\r\n";
}

}  // namespace terminal
