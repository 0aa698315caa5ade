/*
 * Plays the feed's samples through one libpulse stream, which the program's thread asks for and
 * libpulse's thread brings up. start() or connect() begins the connection; once the context is
 * ready a wanted stream is made, and from then on the server's requests and wake() both end in
 * write(). Callbacks record their results in atomics and rouse waiters through changed(). The
 * loop's lock guards context and stream, while mutex_, taken inside it, guards only the failure
 * text. Teardown runs in a fixed order: stream, loop thread, context, loop.
 */
#include "sound/server_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

#include "loaded/library.h"

namespace sound {
namespace {

constexpr uint32_t bytes_for(uint32_t samples) {
    return samples * sizeof(int16_t);
}

// Reads the context's latest error, so it must be called before that context is dropped.
std::string server_error(pa_context* c, const char* what) {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(c));
}

// The callback goes first, so that the change to terminated which the disconnect causes is not
// taken for a lost server. The pointer is left null, so a second call does nothing.
void drop_context(pa_context*& c) {
    if (c == nullptr) return;
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
    c = nullptr;
}

const std::string no_answer = "the sound server did not answer within " +
                              std::to_string(ServerStream::ANSWER_MS / 1000) + " s";

}  // namespace

// libpulse's thread has to stop before the members go, since its callbacks hold a pointer to this
// object.
ServerStream::~ServerStream() {
    close();
    disconnect();
}

std::string ServerStream::failure() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

// The atomics a waiter tests are set outside mutex_. Taking the lock once, even around nothing,
// means a waiter that has just found its condition false is asleep before the notify; otherwise it
// could miss the wake and sit out its whole timeout.
void ServerStream::changed() {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
}

// Call it without the loop's lock, which libpulse's thread needs to run the callbacks that make
// `done` true. `done` runs under mutex_, so it may read atomics but must not call failure(), which
// takes the same mutex.
template <typename Done>
bool ServerStream::wait_for(Done done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ANSWER_MS), done);
}

// The first reason is kept, since one failure can bring others after it. The state turns to failed
// only while a stream is wanted; a bare connect() learns of it through context_failed_.
void ServerStream::fail(const std::string& reason) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.empty()) failure_ = reason;
    }
    if (wanted_) state_ = State::failed;
    changed();
}

bool ServerStream::start_loop(std::string& reason) {
    if (loop_ != nullptr) return true;
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
        reason =
            loaded::pulse().error().empty() ? "no libpulse main loop" : loaded::pulse().error();
        return false;
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        reason = "libpulse's thread did not start";
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
        return false;
    }
    return true;
}

// True means under way, not ready: a context still connecting counts as good and is kept. The
// flags are reset only after the old context is dropped, when its callback can no longer set them.
bool ServerStream::context_begun(std::string& reason) {
    if (context_ != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return true;
    drop_context(context_);
    context_ready_ = false;
    context_failed_ = false;
    ever_ready_ = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_.clear();
    }
    // The name the server's mixer shows.
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "TapiKEYER");
    if (context_ == nullptr) {
        reason = "no sound server context";
        return false;
    }
    // Set before connecting, so that no change of state goes unseen.
    pa_context_set_state_callback(context_, &ServerStream::context_changed, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        reason = server_error(context_, "no sound server");
        drop_context(context_);
        return false;
    }
    return true;
}

bool ServerStream::connect(std::string& reason) {
    if (!start_loop(reason)) return false;
    pa_threaded_mainloop_lock(loop_);
    const bool begun = context_begun(reason);
    pa_threaded_mainloop_unlock(loop_);
    if (!begun) {
        disconnect();
        return false;
    }
    const bool answered = wait_for([this] { return context_ready_ || context_failed_; });
    unanswered_ = !answered;
    if (context_ready_) return true;
    reason = answered ? failure() : no_answer;
    disconnect();
    return false;
}

bool ServerStream::make_stream(std::string& reason) {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, SAMPLE_RATE, 1};
    stream_ = pa_stream_new(context_, "sidetone", &spec, nullptr);
    if (stream_ == nullptr) {
        reason = server_error(context_, "no stream");
        return false;
    }
    pa_stream_set_state_callback(stream_, &ServerStream::stream_changed, this);
    pa_stream_set_write_callback(stream_, &ServerStream::requested, this);
    pa_stream_set_underflow_callback(stream_, &ServerStream::ran_out, this);
    // The server keeps about buffer_samples written ahead and asks for a quarter of it at a
    // time; a stream that ran out starts again with its first quarter.
    pa_buffer_attr attr{};
    attr.maxlength = UINT32_MAX;
    // With 256 samples this is 512 bytes, and a quarter is 64 samples or 128 bytes. The lower
    // bound of 1 keeps a buffer of under four samples from asking for zero.
    attr.tlength = bytes_for(buffer_samples_);
    attr.prebuf = bytes_for(std::max<uint32_t>(buffer_samples_ / 4, 1));
    attr.minreq = bytes_for(std::max<uint32_t>(buffer_samples_ / 4, 1));
    attr.fragsize = UINT32_MAX;
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        reason = server_error(context_, "no stream");
        drop_stream();
        return false;
    }
    return true;
}

void ServerStream::drop_stream() {
    if (stream_ == nullptr) return;
    // Without callbacks, the disconnect below cannot report a deliberate close as a failure.
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// A stream that is connecting or ready is left as it is, so another sink or size takes effect only
// after close(). The loop's lock is held throughout, so the context cannot turn ready between
// setting wanted_ and looking at its state.
bool ServerStream::start(const std::string& sink, uint32_t buffer_samples, std::string& reason) {
    if (asked_ && state_ != State::failed) return true;
    close();  // a stream that failed goes before the next is asked for
    if (!start_loop(reason)) return false;
    pa_threaded_mainloop_lock(loop_);
    wanted_ = true;
    sink_ = sink;
    buffer_samples_ = buffer_samples;
    state_ = State::connecting;
    bool ok = context_begun(reason);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure_.clear();
    }
    // A connection that is ready already makes the stream here; one on its way, once ready.
    if (ok && pa_context_get_state(context_) == PA_CONTEXT_READY) ok = make_stream(reason);
    pa_threaded_mainloop_unlock(loop_);
    // Set even when the request failed, because close() does nothing without it.
    asked_ = true;
    if (!ok) close();
    return ok;
}

bool ServerStream::open(const std::string& sink, uint32_t buffer_samples, std::string& reason) {
    if (asked_ && state_ == State::ready) return true;
    if (!start(sink, buffer_samples, reason)) return false;
    const bool answered = wait_for([this] { return state_ != State::connecting; });
    unanswered_ = !answered;
    if (state_ == State::ready) return true;
    reason = answered ? failure() : no_answer;
    close();
    // A server that does not answer: nothing more is asked of that connection.
    if (!answered) disconnect();
    return false;
}

// Unlike open(), a timeout here leaves the stream connecting, and it may still come up later.
bool ServerStream::settle() {
    if (!asked_) return false;
    wait_for([this] { return state_ != State::connecting; });
    return state_ == State::ready;
}

// Keeps the connection for the next start(). With wanted_ cleared under the lock, a context that
// turns ready later makes no stream and a failure no longer touches the state, so closed can be
// stored after unlocking.
void ServerStream::close() {
    if (!asked_) return;
    asked_ = false;
    pa_threaded_mainloop_lock(loop_);
    wanted_ = false;
    drop_stream();
    pa_threaded_mainloop_unlock(loop_);
    state_ = State::closed;
}

void ServerStream::disconnect() {
    if (loop_ == nullptr) return;
    close();
    // Stopped without holding the loop's lock, as the stop waits for the thread to end. After it
    // no callback can run, so the context is dropped without the lock.
    pa_threaded_mainloop_stop(loop_);
    drop_context(context_);
    context_ready_ = false;
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void ServerStream::wake() {
    if (!asked_) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY)
        write(pa_stream_writable_size(stream_));
    pa_threaded_mainloop_unlock(loop_);
}

// Takes at most MAX_WRITE_SAMPLES at once and rounds down to whole samples: 129 bytes give 64.
// With no free callback libpulse copies the data, so samples_ can be reused at once.
void ServerStream::write(size_t bytes) {
    if (!feed_.sounding()) return;
    const size_t n = std::min(bytes / sizeof(int16_t), MAX_WRITE_SAMPLES);
    if (n == 0) return;
    feed_.fill(samples_, n);
    pa_stream_write(stream_, samples_, n * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
    writes_.fetch_add(1);
}

void ServerStream::context_changed(pa_context* c, void* self) {
    auto* s = static_cast<ServerStream*>(self);
    switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            s->context_ready_ = true;
            s->ever_ready_ = true;
            // Serves a start() that found the connection still on its way; after a bare connect()
            // nothing is wanted and no stream is made.
            if (s->wanted_ && s->stream_ == nullptr) {
                std::string reason;
                if (!s->make_stream(reason)) s->fail(reason);
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            s->context_ready_ = false;
            s->context_failed_ = true;
            s->fail(server_error(c, s->ever_ready_ ? "sound server lost" : "no sound server"));
            break;
        default:
            break;
    }
    s->changed();
}

void ServerStream::stream_changed(pa_stream* stream, void* self) {
    auto* s = static_cast<ServerStream*>(self);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            if (s->state_ == State::connecting) s->state_ = State::ready;
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            // The same event reads as a loss if the stream had been playing, and as a refusal if
            // it never came up.
            s->fail(server_error(s->context_, s->ever_ready_ && s->state_ == State::ready
                                                  ? "stream lost"
                                                  : "no stream"));
            break;
        default:
            break;
    }
    s->changed();
}

void ServerStream::requested(pa_stream*, size_t bytes, void* self) {
    static_cast<ServerStream*>(self)->write(bytes);
}

void ServerStream::ran_out(pa_stream*, void* self) {
    auto* s = static_cast<ServerStream*>(self);
    // Running out between tones is how the stream goes quiet, so it counts as a slip only while
    // the feed is rendering.
    if (s->feed_.rendering()) s->slips_.fetch_add(1);
}

}  // namespace sound
