// ALSA's one function the sound device calls, to keep ALSA's messages off the terminal. SDL
// brings ALSA in; without either there is nothing to quiet.
#include <alsa/asoundlib.h>

#include "loaded/library.h"

namespace {
loaded::Library& alsa = loaded::asound();
}

LOADED_FORWARD(alsa, int, snd_lib_error_set_handler, (snd_lib_error_handler_t handler), (handler),
               -ENOENT)
