#include "sound/server_stream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "loaded/library.h"

namespace sound {
namespace {

constexpr uint32_t bytes_for(uint32_t samples) {
    return samples * sizeof(int16_t);
}

std::string server_error(pa_context* c, const char* what) {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(c));
}

}  // namespace

ServerStream::~ServerStream() {
    close();
    disconnect();
}

bool ServerStream::connect(std::string& reason) {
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
    pa_threaded_mainloop_lock(loop_);
    const bool ready = context_ready(reason);
    pa_threaded_mainloop_unlock(loop_);
    if (!ready) disconnect();
    return ready;
}

bool ServerStream::context_ready(std::string& reason) {
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // The name the server's mixer shows.
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "TapiKEYER");
    if (context_ == nullptr) {
        reason = "no sound server context";
        return false;
    }
    pa_context_set_state_callback(context_, &ServerStream::context_changed, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        reason = server_error(context_, "no sound server");
        return false;
    }
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            reason = server_error(context_, "no sound server");
            return false;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

void ServerStream::disconnect() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

bool ServerStream::open(const std::string& sink, uint32_t buffer_samples, std::string& reason) {
    if (stream_ != nullptr) return true;
    if (!connect(reason)) return false;
    pa_threaded_mainloop_lock(loop_);
    bool ready = context_ready(reason);
    if (ready) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, SAMPLE_RATE, 1};
        stream_ = pa_stream_new(context_, "sidetone", &spec, nullptr);
        ready = stream_ != nullptr;
        if (!ready) reason = server_error(context_, "no stream");
    }
    if (ready) {
        pa_stream_set_state_callback(stream_, &ServerStream::stream_changed, this);
        pa_stream_set_write_callback(stream_, &ServerStream::requested, this);
        pa_stream_set_underflow_callback(stream_, &ServerStream::ran_out, this);
        // The server keeps about buffer_samples written ahead and asks for a quarter of it at
        // a time; a stream that ran out starts again with its first quarter.
        pa_buffer_attr attr{};
        attr.maxlength = UINT32_MAX;
        attr.tlength = bytes_for(buffer_samples);
        attr.prebuf = bytes_for(std::max<uint32_t>(buffer_samples / 4, 1));
        attr.minreq = bytes_for(std::max<uint32_t>(buffer_samples / 4, 1));
        attr.fragsize = UINT32_MAX;
        ready = pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attr,
                                           PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;
        while (ready && pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
            pa_threaded_mainloop_wait(loop_);
        }
        ready = ready && pa_stream_get_state(stream_) == PA_STREAM_READY;
        if (!ready) reason = server_error(context_, "no stream");
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!ready) close();
    return ready;
}

void ServerStream::close() {
    if (stream_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    pa_threaded_mainloop_unlock(loop_);
}

void ServerStream::wake() {
    if (stream_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) write(pa_stream_writable_size(stream_));
    pa_threaded_mainloop_unlock(loop_);
}

void ServerStream::write(size_t bytes) {
    if (!feed_.sounding()) return;
    const size_t n = std::min(bytes / sizeof(int16_t), MAX_WRITE_SAMPLES);
    if (n == 0) return;
    feed_.fill(samples_, n);
    pa_stream_write(stream_, samples_, n * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
    writes_.fetch_add(1);
}

void ServerStream::context_changed(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<ServerStream*>(self)->loop_, 0);
}

void ServerStream::stream_changed(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<ServerStream*>(self)->loop_, 0);
}

void ServerStream::requested(pa_stream*, size_t bytes, void* self) {
    static_cast<ServerStream*>(self)->write(bytes);
}

void ServerStream::ran_out(pa_stream*, void* self) {
    auto* s = static_cast<ServerStream*>(self);
    if (s->feed_.rendering()) s->slips_.fetch_add(1);
}

}  // namespace sound
