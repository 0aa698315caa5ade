// The sound options both programs take: --sound sine|square, --volume 0..100, --no-sound,
// --sound-file FILE.wav.
#pragma once

#include <string>
#include <string_view>

#include "sound/tone_renderer.h"

namespace sound {

struct SoundOptions {
    Waveform waveform = Waveform::sine;
    int volume = 50;
    bool device = true;  // --no-sound: no audio device
    std::string file;    // --sound-file: empty for none
};

// Whether `option` is one of the sound options, and whether it takes a value.
bool is_sound_option(std::string_view option, bool& takes_value);
// Applies one sound option; false with a message for a bad value.
bool apply_sound_option(std::string_view option, std::string_view value, SoundOptions& options,
                        std::string& error);
// The lines of --help that tell them, and a paragraph on what sounds when.
std::string sound_usage(bool has_device);
std::string sound_notes();

}  // namespace sound
