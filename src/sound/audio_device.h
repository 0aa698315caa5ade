// What the engine sounds, played on an audio device in wall time.
//
// The program's thread only tells tones to a ToneFeed; the stream's side takes them off as it
// renders samples. Where a sound server runs (PulseAudio, or PipeWire's PulseAudio service),
// the stream is the server's own (ServerStream): written only while something sounds, so that
// between tones nothing in the program wakes, and without SDL, whose audio brings the
// libraries of its video drivers into the process. Elsewhere, or where SDL_AUDIODRIVER names
// another driver, SDL plays it: its audio callback pulls samples from the feed (no lock, no
// allocation there), and it never touches the terminal. The stream runs only while something
// sounds and for a while after; then it is closed, so a quiet program sleeps.
//
// A tone starts behind what the stream still holds: the smaller its buffer, the sooner it is
// heard. A sound server keeps the hardware's buffer itself: SDL's callback takes 64 samples
// (1.3 ms) there, the server's own stream holds 256 and is asked for a quarter at a time; a
// device of SDL's own gets 256. A buffer too small for the machine makes the stream run dry,
// which is heard as a gap: each time it did, the stream is opened again with twice the buffer
// at the next silence, up to MAX_BUFFER_SAMPLES.
//
// A server that goes away (ended, killed) or stops playing (stopped: what was told is never
// taken) is lost: the stream is closed, what it was to play forgotten, and the server is
// sought again at the first tone RETRY_NS later. Nothing here waits for the server in the
// program's own thread (use_server()); the stream comes up on libpulse's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "enginehost/tone_sink.h"
#include "sound/server_stream.h"
#include "sound/slip_watch.h"
#include "sound/sound_options.h"
#include "sound/tone_feed.h"

namespace sound {

// Before any SDL subsystem comes up: SDL's log kept off stderr, which in a terminal program is
// the screen, and SDL's signal handlers out, since the program has its own.
void prepare_sdl();

class AudioDevice : public enginehost::ToneSink {
  public:
    // How long the stream stays open after the last sound.
    static constexpr uint64_t LINGER_NS = 3'000'000'000;
    static constexpr uint16_t SERVER_BUFFER_SAMPLES = 64;
    static constexpr uint16_t SERVER_STREAM_SAMPLES = 256;
    static constexpr uint16_t DEVICE_BUFFER_SAMPLES = 256;
    static constexpr uint16_t MAX_BUFFER_SAMPLES = 1024;
    // After the server was lost, the time before it is sought again.
    static constexpr uint64_t RETRY_NS = 5'000'000'000;
    // How long a stream asked for may take to come up.
    static constexpr uint64_t ANSWER_NS = ServerStream::ANSWER_MS * uint64_t{1'000'000};

    explicit AudioDevice(const SoundOptions& options);
    ~AudioDevice() override;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Reaches the sound server, or brings up SDL's audio and opens the device once to learn
    // it; false with the reason when there is none (the program goes on silent).
    bool open(std::string& reason);
    // The sound server that a look in another process found (open() there said "sound
    // server: ..."), reached at the first tone without waiting for it here.
    void use_server();
    bool available() const { return available_; }
    // The server was lost, and why; false again once a stream plays on it.
    bool lost() const { return lost_; }
    const std::string& lost_reason() const { return lost_reason_; }
    // "pulseaudio: default device", or the device AUDIODEV names; "sound server: ..." for the
    // server's own stream.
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
    bool stream_open() const { return device_ != 0 || server_.is_open(); }
    // The sound server's own stream plays, not SDL.
    bool on_server() const { return on_server_; }
    // For a benchmark: the steady clock (ns) when the stream last rendered the start of a
    // tone, and how many it rendered.
    int64_t last_onset_clock_ns() const { return feed_.last_onset_clock_ns(); }
    uint32_t onsets() const { return feed_.onsets(); }
    // Samples per callback (or held by the server's stream) for the next stream, and the
    // times a stream ran dry.
    uint16_t buffer_samples() const { return buffer_samples_; }
    uint32_t slips() const { return on_server_ ? server_.slips() : slips_.load(); }

  private:
    static void callback(void* self, uint8_t* stream, int bytes);
    void fill(int16_t* out, size_t n);
    bool open_server(std::string& reason);
    bool open_sdl(std::string& reason);
    void told(bool taken);
    bool start_stream(uint64_t now_ns = 0);
    void lose(uint64_t now_ns, const std::string& reason);
    void name_server();
    void quit_subsystem();
    void stop_stream();

    SoundOptions options_;
    bool available_ = false;
    bool on_server_ = false;
    std::string sink_;  // AUDIODEV, where the server's stream was asked for by name
    bool subsystem_ = false;
    // When the subsystem is to go (UINT64_MAX: not); after the probe at start, only once the
    // program's start is over, so that the wait for SDL's thread never delays the first frame.
    static constexpr uint64_t after_start_ns = 1'000'000'000;
    uint64_t quit_at_ns_ = UINT64_MAX;
    std::string name_;
    uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 while the stream is closed
    uint16_t buffer_samples_ = DEVICE_BUFFER_SAMPLES;
    uint32_t slips_seen_ = 0;
    uint64_t asked_ns_ = 0;  // when the server's stream was asked for
    bool lost_ = false;
    std::string lost_reason_;
    uint64_t retry_at_ns_ = 0;

    ToneFeed feed_;
    ServerStream server_{feed_};
    uint64_t busy_until_ns_ = 0;  // model time; UINT64_MAX while a tone is held

    // SDL's callback's own.
    SlipWatch watch_;        // new for each stream
    uint64_t rendered_ = 0;  // samples, in this stream
    std::atomic<uint32_t> slips_{0};
};

}  // namespace sound
