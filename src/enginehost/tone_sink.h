// Where the engine's tones go (an audio device, a WAV file). Tones are events on the model-time
// axis: a sink renders them at those times, whenever it is told of them.
#pragma once

#include <cstdint>

namespace enginehost {

// The end of a tone that lasts until a cut (a switch held down).
constexpr uint64_t TONE_HELD = UINT64_MAX;

class ToneSink {
  public:
    virtual ~ToneSink() = default;
    // A tone of `hz` from start_ns to end_ns (TONE_HELD: until a cut), told at model time
    // now_ns; it may begin before now_ns by a little (a press stamped when it happened).
    virtual void tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) = 0;
    // Every tone ends by at_ns, and tones that begin later never sound.
    virtual void cut(uint64_t now_ns, uint64_t at_ns) = 0;
};

}  // namespace enginehost
