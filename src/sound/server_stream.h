// A stream to the sound server (PulseAudio, or PipeWire's PulseAudio service), written only
// while something sounds. The server asks for samples as it plays them; while nothing sounds
// none are written, the stream runs out and the server stops it, and nothing in the program
// wakes. A tone told then is written at once, as much as the server takes: the stream starts
// again with it. libpulse's thread runs the connection; the writes, from it or from the
// program's thread, are made under its lock, so the feed's stream side has one user at a time.
//
// The program's thread never waits for the server: start() asks for a stream and returns,
// libpulse's thread connects and makes it, and the tones told meanwhile are written once it
// is there. A server that stops answering (stopped, or accepting and never replying) would
// otherwise hold a waiting thread for libpulse's replies of 30 s each; open() and connect(),
// which do wait, give up after ANSWER_MS.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "sound/tone_feed.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace sound {

class ServerStream {
  public:
    enum class State : uint8_t { closed, connecting, ready, failed };
    // How long open() and connect() wait for the server's answer.
    static constexpr int ANSWER_MS = 2000;

    explicit ServerStream(ToneFeed& feed) : feed_(feed) {}
    ~ServerStream();
    ServerStream(const ServerStream&) = delete;
    ServerStream& operator=(const ServerStream&) = delete;

    // Reaches the server (never starts one); false with the reason.
    bool connect(std::string& reason);
    // A stream to `sink` (empty: the server's default) that holds about `buffer_samples`;
    // false with the reason. A connection that was lost is made again first.
    bool open(const std::string& sink, uint32_t buffer_samples, std::string& reason);
    // As open(), without waiting: the stream is made on libpulse's thread; state() tells how
    // it went. False with the reason only when it cannot even be asked for.
    bool start(const std::string& sink, uint32_t buffer_samples, std::string& reason);
    // Waits up to ANSWER_MS for a stream asked for to come up or fail; whether it is up.
    bool settle();
    void close();
    // A stream was asked for and not closed since (it may still be connecting, or failed).
    bool is_open() const { return asked_; }
    State state() const { return state_.load(); }
    // Why the stream or the connection failed; empty while none did.
    std::string failure() const;
    // The last open() or connect() gave up waiting for the server's answer.
    bool unanswered() const { return unanswered_; }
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
    bool start_loop(std::string& reason);
    bool context_begun(std::string& reason);  // under the lock
    bool make_stream(std::string& reason);    // under the lock, the context ready
    void drop_stream();                       // under the lock
    void fail(const std::string& reason);     // under the lock
    void changed();
    // Waits up to ANSWER_MS for `done`; false when it did not come.
    template <typename Done>
    bool wait_for(Done done);

    ToneFeed& feed_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;  // under the lock
    pa_stream* stream_ = nullptr;    // under the lock
    bool ever_ready_ = false;        // the context was ready once: a failure is a loss
    // The stream the program asks for, made once the context is ready.
    bool wanted_ = false;
    std::string sink_;
    uint32_t buffer_samples_ = 0;
    bool asked_ = false;  // the program's own
    bool unanswered_ = false;
    std::atomic<State> state_{State::closed};
    std::atomic<bool> context_ready_{false};
    std::atomic<bool> context_failed_{false};
    mutable std::mutex mutex_;  // taken last, never held while the lock is taken
    std::condition_variable changed_;
    std::string failure_;
    std::atomic<uint32_t> slips_{0};
    std::atomic<uint32_t> writes_{0};
    static constexpr size_t MAX_WRITE_SAMPLES = 4096;
    int16_t samples_[MAX_WRITE_SAMPLES] = {};
};

}  // namespace sound
