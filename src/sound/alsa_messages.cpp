/*
 * Gives libasound an empty error handler, so a failing call there prints nothing.
 */
#include "sound/alsa_messages.h"

#include <alsa/asoundlib.h>

namespace sound {
namespace {

void drop_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_alsa_messages() {
    snd_lib_error_set_handler(&drop_message);
}

}  // namespace sound
