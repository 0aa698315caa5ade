// A stream to the sound server (PulseAudio, or PipeWire's PulseAudio service), written only
// while something sounds. The server asks for samples as it plays them; while nothing sounds
// none are written, the stream runs out and the server stops it, and nothing in the program
// wakes. A tone told then is written at once, as much as the server takes: the stream starts
// again with it. libpulse's thread runs the connection; the writes, from it or from the
// program's thread, are made under its lock, so the feed's stream side has one user at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sound/tone_feed.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace sound {

class ServerStream {
  public:
    explicit ServerStream(ToneFeed& feed) : feed_(feed) {}
    ~ServerStream();
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // Reaches the server (never starts one); false with the reason.
    bool connect(std::string& reason);
    // A stream to `sink` (empty: the server's default) that holds about `buffer_samples`;
    // false with the reason. A connection that was lost is made again first.
    bool open(const std::string& sink, uint32_t buffer_samples, std::string& reason);
    void close();
    bool is_open() const { return stream_ != nullptr; }
    // From the program's thread once tones were told: writes what the server has room for.
    void wake();
    // The times the stream ran out while a tone sounded, and the writes made so far.
    uint32_t slips() const { return slips_.load(); }
    uint32_t writes() const { return writes_.load(); }

  private:
    static void context_changed(pa_context* c, void* self);
    static void stream_changed(pa_stream* s, void* self);
    static void requested(pa_stream* s, size_t bytes, void* self);
    static void ran_out(pa_stream* s, void* self);
    void write(size_t bytes);  // under the lock
    void disconnect();
    bool context_ready(std::string& reason);  // under the lock

    ToneFeed& feed_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<uint32_t> slips_{0};
    std::atomic<uint32_t> writes_{0};
    static constexpr size_t MAX_WRITE_SAMPLES = 4096;
    int16_t samples_[MAX_WRITE_SAMPLES] = {};
};

}  // namespace sound
