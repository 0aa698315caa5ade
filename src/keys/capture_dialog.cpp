#include "keys/capture_dialog.h"

// Not yet built: key capture comes with in-place editing; until then the key does nothing.
void choose_keys(int16_t) {}
