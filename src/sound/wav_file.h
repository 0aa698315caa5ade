// What the engine sounds, written to a WAV file (48 kHz, 16-bit mono) on the model-time axis:
// sample n is model time n / 48000 s, so in virtual time every element is exact to the sample.
// It renders lazily, when told of a tone and at the end, so it needs no regular calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "enginehost/tone_sink.h"
#include "sound/sound_options.h"
#include "sound/tone_renderer.h"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace sound {

class WavFile : public enginehost::ToneSink {
  public:
    explicit WavFile(const SoundOptions& options) : renderer_(options.waveform, options.volume) {}
    ~WavFile() override;
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    bool open(const std::string& path, std::string& error);
    void tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) override;
    void cut(uint64_t now_ns, uint64_t at_ns) override;
    // Renders what can no longer change, up to a little before now_ns (for a program that
    // may be ended by a signal; the file is complete without it).
    void advance(uint64_t now_ns);
    // Renders up to now_ns, or on to the end of the last tone, and closes the file; false with
    // the reason when it could not all be written.
    bool finish(uint64_t now_ns, std::string& error);

  private:
    void render_to(uint64_t sample);

    ToneRenderer renderer_;
    sf_private_tag* file_ = nullptr;
    std::string path_;
    std::string write_error_;
    uint64_t last_end_ = 0;  // samples: the end of the last tone, held ones counted at cuts
    bool held_ = false;
    std::array<int16_t, 4096> buffer_{};
};

}  // namespace sound
