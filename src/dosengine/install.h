// Putting the engine's handlers in and taking them out again.
#pragma once

#include <stdint.h>

namespace install {

struct Found {
    bool resident = false;  // an engine answered on its multiplex number
    uint8_t free_id = 0;    // else the first free number; 0 for none
    uint16_t segment = 0;   // the resident engine's, and its entry
    uint16_t entry = 0;
};

// Asks every multiplex number the engine may use.
Found find();
// Takes the timer, keyboard and multiplex vectors and sets the engine's timer rate.
void hook(uint8_t multiplex_id);
// Gives the vectors and the timer rate back: from this copy (loading failed), or from the
// resident copy at `segment`, which must be this build and still own its vectors. 0: done;
// else the number of the vector another program has taken since, or 0xFF: another build.
uint8_t unhook(uint16_t segment);

}  // namespace install
