// Tones into samples: 48 kHz, 16-bit, mono. A sine whose edges rise and fall along a raised
// cosine of 5 ms (the edge starts at the key-down and at the key-up, so the tone keeps its
// length), or the bare square wave of a PC speaker. Times are sample indices on the
// renderer's own axis. No allocation and no lock: an audio callback may run it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sound {

enum class Waveform { sine, square };

constexpr uint32_t SAMPLE_RATE = 48000;
constexpr uint64_t HELD = UINT64_MAX;  // a tone that lasts until a cut

// Model-time nanoseconds to the nearest sample.
constexpr uint64_t samples_for_ns(uint64_t ns) {
    return ns == HELD ? HELD : (ns / 125'000) * 6 + ((ns % 125'000) * 6 + 62'500) / 125'000;
}

class ToneRenderer {
  public:
    static constexpr uint32_t EDGE_SAMPLES = SAMPLE_RATE / 200;  // 5 ms
    static constexpr size_t MAX_TONES = 128;  // the codes the engine queues, with room to spare

    ToneRenderer(Waveform waveform, int volume_percent);

    // A tone from sample `start` to `end` (HELD: until a cut). One that would begin in the
    // past begins now, keeping its length. With MAX_TONES waiting, it is dropped.
    void add(uint64_t start, uint64_t end, uint16_t hz);
    // Every tone ends by `at`; those that begin later are dropped.
    void cut(uint64_t at);
    // The next n samples, from position().
    void render(int16_t* out, size_t n);

    uint64_t position() const { return position_; }
    // Nothing sounds now and nothing waits.
    bool idle() const;

  private:
    struct Tone {
        uint64_t start;
        uint64_t end;
        uint16_t hz;
    };

    void drop_finished();

    Waveform waveform_;
    double amplitude_;
    std::array<float, EDGE_SAMPLES + 1> edge_{};
    std::array<Tone, MAX_TONES> tones_{};
    size_t count_ = 0;
    uint64_t position_ = 0;
    uint32_t level_ = 0;  // along the edge: 0 silent, EDGE_SAMPLES full
    uint16_t hz_ = 0;     // of the tone sounding or dying away
    double phase_ = 0;    // in cycles
};

}  // namespace sound
