/*
 * Recognises the sound options, applies them one at a time to the caller's SoundOptions, and
 * supplies their help text. A parser asks is_sound_option first, fetches a value if one is wanted,
 * then calls apply_sound_option. Each call changes one field, so a repeated option overrides the
 * earlier one, and a refused value leaves the settings as they were.
 */
#include "sound/sound_options.h"

#include <charconv>

namespace sound {

// takes_value is written on each call, false for a foreign option too, so a caller may ignore the
// result and read that flag alone.
bool is_sound_option(std::string_view option, bool& takes_value) {
    takes_value = option == "--sound" || option == "--volume" || option == "--sound-file";
    return takes_value || option == "--no-sound";
}

// Any other option falls through the chain and returns true with nothing changed, so ask
// is_sound_option first. error is written only on failure.
bool apply_sound_option(std::string_view option, std::string_view value, SoundOptions& options,
                        std::string& error) {
    if (option == "--no-sound") {
        options.device = false;
    } else if (option == "--sound") {
        if (value == "sine") {
            options.waveform = Waveform::sine;
        } else if (value == "square") {
            options.waveform = Waveform::square;
        } else {
            error = "--sound is sine or square, not '" + std::string(value) + "'";
            return false;
        }
    } else if (option == "--volume") {
        int volume = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), volume);
        // Comparing end with the end of the text refuses trailing characters: "50%" parses as 50
        // but stops at the percent sign. Empty text and a number too big for an int are caught by
        // ec, "101" by the range.
        if (ec != std::errc{} || end != value.data() + value.size() || volume < 0 || volume > 100) {
            error = "--volume is 0..100, not '" + std::string(value) + "'";
            return false;
        }
        options.volume = volume;
    } else if (option == "--sound-file") {
        // An empty name is how SoundOptions says no file, so storing it would silently drop the
        // request.
        if (value.empty()) {
            error = "--sound-file needs a file name";
            return false;
        }
        options.file = value;
    }
    return true;
}

std::string sound_usage(bool has_device) {
    std::string text =
        "  --sound sine|square  the tone: a sine with 5 ms raised-cosine edges (default) or\n"
        "                   the bare square wave of a PC speaker\n"
        "  --volume N       0..100 (default 50)\n";
    if (has_device) {
        text +=
            "  --no-sound       no audio device (a --sound-file is still written)\n"
            "  --sound-file FILE.wav  also write what sounds to FILE.wav (48 kHz, 16-bit mono)\n";
    } else {
        text +=
            "  --no-sound       accepted as tapikeyer takes it; this runner never opens a device\n"
            "  --sound-file FILE.wav  write what sounds to FILE.wav (48 kHz, 16-bit mono) on\n"
            "                   the virtual time axis, exact to the sample\n";
    }
    return text;
}

std::string sound_notes() {
    return "What sounds: each code setup plays, at the engine's tone and speed (a dot is\n"
           "1200/wpm ms), and the sidetone of each element keyed. A code that comes while\n"
           "another sounds waits for it, a letter gap (three dots) behind, so both feedback\n"
           "tones of an action are heard; a feedback tone always sounds whole, at any speed.\n"
           "On the test screen the next sound cuts the rest of a typed key's code: fast\n"
           "typing hears each new key a dot after it is typed.\n"
           "Keying cuts a code at once. At most eight codes sound and wait; a typed one that\n"
           "has not begun makes room for a feedback tone, and one that would wait more than\n"
           "two seconds is dropped: sound never blocks the form and never piles up.\n";
}

}  // namespace sound
