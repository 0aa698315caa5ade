// What the engine sounds, played on an audio device through SDL in wall time.
//
// The program's thread only pushes tone events into a lock-free queue; SDL's audio callback
// only takes them off and writes samples (no lock, no allocation there), and it never
// touches the terminal. Model time maps onto the stream's samples: when the stream is quiet
// the next event's model time is "now", later events keep their distance from it, and one
// that would fall into the past moves the mapping on. The stream runs only while something
// sounds and for a few seconds after; then the device is closed, so a quiet program sleeps.
//
// A tone starts at the first callback after it is told, behind what the device still holds:
// the smaller the callback's buffer, the sooner it is heard. A sound server keeps the
// hardware's buffer itself and takes 64 samples (1.3 ms); a device of its own gets 256. A
// buffer too small for the machine makes the stream run dry, which is heard as a gap: each
// time the callback finds that it did, the stream is opened again with twice the buffer at the
// next silence, up to MAX_BUFFER_SAMPLES.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "simengine/tone_sink.h"
#include "sound/event_queue.h"
#include "sound/slip_watch.h"
#include "sound/sound_options.h"
#include "sound/tone_renderer.h"

namespace sound {

// Before any SDL subsystem comes up: SDL's log kept off stderr, which in a terminal program is
// the screen, and SDL's signal handlers out, since the program has its own.
void prepare_sdl();

class AudioDevice : public simengine::ToneSink {
  public:
    // How long the stream stays open after the last sound.
    static constexpr uint64_t LINGER_NS = 3'000'000'000;
    static constexpr uint16_t SERVER_BUFFER_SAMPLES = 64;
    static constexpr uint16_t DEVICE_BUFFER_SAMPLES = 256;
    static constexpr uint16_t MAX_BUFFER_SAMPLES = 1024;

    explicit AudioDevice(const SoundOptions& options);
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Brings up SDL's audio and opens the device once to learn it; false with the reason when
    // there is none (the program goes on silent).
    bool open(std::string& reason);
    bool available() const { return available_; }
    // "pulseaudio: default device", or the device AUDIODEV names.
    const std::string& name() const { return name_; }

    void tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) override;
    void cut(uint64_t now_ns, uint64_t at_ns) override;

    // From the program's thread now and then: closes the stream once it has been quiet for
    // LINGER_NS.
    void service(uint64_t now_ns);
    // Model time at which service() has something to do; UINT64_MAX for never.
    uint64_t next_deadline_ns() const;
    // At the end: lets what was scheduled sound (as long as one code at 1 wpm), then closes.
    void drain(uint64_t now_ns);
    bool stream_open() const { return device_ != 0; }
    // For a benchmark: the steady clock (ns) when the callback last rendered the start of a
    // tone, and how many it rendered.
    int64_t last_onset_clock_ns() const { return last_onset_clock_ns_.load(); }
    uint32_t onsets() const { return onsets_.load(); }
    // Samples per callback for the next stream, and the times a stream ran dry.
    uint16_t buffer_samples() const { return buffer_samples_; }
    uint32_t slips() const { return slips_.load(); }

  private:
    struct Event {
        enum class Kind : uint8_t { tone, cut } kind;
        uint16_t hz;
        uint64_t now_ns;
        uint64_t start_ns;  // the cut's time for a cut
        uint64_t end_ns;
    };

    static void callback(void* self, uint8_t* stream, int bytes);
    void fill(int16_t* out, size_t n);
    void push(const Event& e);
    bool start_stream();
    void quit_subsystem();
    void stop_stream();

    SoundOptions options_;
    bool available_ = false;
    bool subsystem_ = false;
    // When the subsystem is to go (UINT64_MAX: not); after the probe at start, only once the
    // program's start is over, so that the wait for SDL's thread never delays the first frame.
    static constexpr uint64_t after_start_ns = 1'000'000'000;
    uint64_t quit_at_ns_ = UINT64_MAX;
    std::string name_;
    uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 while the stream is closed
    uint16_t buffer_samples_ = DEVICE_BUFFER_SAMPLES;
    uint32_t slips_seen_ = 0;

    EventQueue<Event, 512> queue_;
    uint64_t busy_until_ns_ = 0;  // model time; UINT64_MAX while a tone is held

    // The callback's own.
    ToneRenderer renderer_;
    int64_t offset_ = 0;  // stream sample = model sample + offset
    bool silent_ = true;
    SlipWatch watch_;        // new for each stream
    uint64_t rendered_ = 0;  // samples, in this stream
    std::atomic<uint32_t> slips_{0};
    std::atomic<int64_t> last_onset_clock_ns_{0};
    std::atomic<uint32_t> onsets_{0};
};

}  // namespace sound
