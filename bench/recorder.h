// What parec records from the sound server's null sink, with each chunk's arrival, so that a
// sample's time on the steady clock is known to about +-2 ms: sample k of the recording is
// placed at t0 + k / rate, t0 the smallest (arrival - samples so far / rate) over the chunks
// near the time asked about (the chunk that came soonest after it was rendered).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

constexpr int RATE = 48000;
constexpr int THRESHOLD = 100;  // 0.3% of full scale: under 0.5 ms into either program's edge

class Recorder {
  public:
    // False when no samples flow within 5 s.
    bool start();
    void stop();
    size_t count();

    struct Tone {
        int64_t onset_ns;   // after the key
        int64_t length_ns;  // to the first silence of 2 ms: a gap in the stream ends it early
    };
    // The first tone after the key, or nothing when none starts within half a second.
    std::optional<Tone> tone_after(int64_t key_ns);
    // The steady clock when the last loud sample played, once nothing has been loud for
    // `quiet_ns` (waiting up to `at_most_ns` for that); nothing when it never was quiet so long.
    std::optional<int64_t> quiet_since(int64_t quiet_ns, int64_t at_most_ns);

  private:
    struct Chunk {
        int64_t arrival_ns;
        size_t total;  // samples so far, this chunk's included
    };
    void read_all();
    int64_t start_of_recording_ns(int64_t near_ns);  // under the lock; INT64_MAX for none

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<Chunk> chunks_;
};

}  // namespace bench
