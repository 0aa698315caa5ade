// ALSA's own error messages kept off the terminal the program draws on.
#pragma once

namespace sound {

// ALSA writes its errors (no card, an unknown PCM) to stderr, which is the terminal. SDL loads
// the same libasound and reports the failure itself, which the panel shows; this turns ALSA's
// copy off for the whole process.
void quiet_alsa_messages();

}  // namespace sound
