// The engine's tones on their way to an audio stream: the program's thread tells them in model
// time, the stream's side renders them as samples. Between the two is a lock-free queue; the
// stream's side takes tones off it only as it renders (no lock, no allocation there). Model
// time maps onto the stream's samples: when the stream is quiet the next tone's "now" is the
// next sample, later tones keep their distance from it, and one that would begin (or a cut
// that would fall) where the stream was written already moves the mapping on: its "now" is the
// next sample then.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sound/event_queue.h"
#include "sound/tone_renderer.h"

namespace sound {

class ToneFeed {
  public:
    ToneFeed(Waveform waveform, int volume_percent)
        : waveform_(waveform),
          volume_percent_(volume_percent),
          renderer_(waveform, volume_percent) {}

    // The program's side; false when the queue is full (hundreds of tones already wait).
    bool tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz);
    bool cut(uint64_t now_ns, uint64_t at_ns);
    bool told_all() const { return queue_.empty(); }
    // Forgets what was told and what sounds, for a stream that is gone: from the program's
    // side, once nothing renders any more.
    void clear();

    // The stream's side: the next n samples.
    void fill(int16_t* out, size_t n);
    // Something sounds, waits to sound, or is told and not yet taken.
    bool sounding() const { return !queue_.empty() || !renderer_.idle(); }
    // A tone sounds or waits in the renderer (the stream's side only).
    bool rendering() const { return !renderer_.idle(); }
    // The steady clock (ns) at the fill that rendered the start of a tone, and how many did;
    // for a benchmark.
    int64_t last_onset_clock_ns() const { return last_onset_clock_ns_.load(); }
    uint32_t onsets() const { return onsets_.load(); }

  private:
    struct Event {
        enum class Kind : uint8_t { tone, cut } kind;
        uint16_t hz;
        uint64_t now_ns;
        uint64_t start_ns;  // the cut's time for a cut
        uint64_t end_ns;
    };
    void take(const Event& e);

    Waveform waveform_;
    int volume_percent_;
    EventQueue<Event, 512> queue_;
    // The stream's own.
    ToneRenderer renderer_;
    int64_t offset_ = 0;  // stream sample = model sample + offset
    bool silent_ = true;
    std::atomic<int64_t> last_onset_clock_ns_{0};
    std::atomic<uint32_t> onsets_{0};
};

}  // namespace sound
