// libpulse's functions the sound server's stream calls. Without the library each fails as
// libpulse does when it has no server: no object, or a negative error.
#include <pulse/pulseaudio.h>

#include "loaded/library.h"

namespace {
// Binding this reference builds the Library object, which only stores its three names; nothing is
// opened yet. The object is a local static of loaded::pulse(), so all forwarders below share one
// handle and one error text, and the binding does not depend on the order in which source files
// are initialised.
loaded::Library& pulse = loaded::pulse();
}

// The first call of each forwarder looks up its own function and keeps the pointer for the rest of
// the run, null included, so a failed lookup is not repeated. A library that lacks one function
// therefore makes just that one fall back; the others still forward. The fallback values let
// callers stop instead of wait: both state getters report FAILED, and writable_size reports 0
// bytes. The connect, write and disconnect calls return the negated error code, while
// pa_context_errno returns it positive, as libpulse itself does. The void functions, lock and
// unlock among them, do nothing without the library.
LOADED_FORWARD(pulse, pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), (), nullptr)
LOADED_FORWARD_VOID(pulse, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))
LOADED_FORWARD(pulse, int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m), -1)
LOADED_FORWARD_VOID(pulse, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
LOADED_FORWARD_VOID(pulse, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m))
LOADED_FORWARD_VOID(pulse, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m))
LOADED_FORWARD(pulse, pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m),
               (m), nullptr)

LOADED_FORWARD(pulse, pa_context*, pa_context_new, (pa_mainloop_api * api, const char* name),
               (api, name), nullptr)
LOADED_FORWARD_VOID(pulse, pa_context_set_state_callback,
                    (pa_context * c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata))
LOADED_FORWARD(pulse, int, pa_context_connect,
               (pa_context * c, const char* server, pa_context_flags_t flags,
                const pa_spawn_api* api),
               (c, server, flags, api), -PA_ERR_NOTSUPPORTED)
LOADED_FORWARD(pulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c),
               PA_CONTEXT_FAILED)
LOADED_FORWARD(pulse, int, pa_context_errno, (const pa_context* c), (c), PA_ERR_NOTSUPPORTED)
LOADED_FORWARD_VOID(pulse, pa_context_disconnect, (pa_context * c), (c))
LOADED_FORWARD_VOID(pulse, pa_context_unref, (pa_context * c), (c))
LOADED_FORWARD(pulse, const char*, pa_strerror, (int error), (error), "no libpulse")

LOADED_FORWARD(pulse, pa_stream*, pa_stream_new,
               (pa_context * c, const char* name, const pa_sample_spec* ss,
                const pa_channel_map* map),
               (c, name, ss, map), nullptr)
LOADED_FORWARD_VOID(pulse, pa_stream_set_state_callback,
                    (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
LOADED_FORWARD_VOID(pulse, pa_stream_set_write_callback,
                    (pa_stream * s, pa_stream_request_cb_t cb, void* userdata), (s, cb, userdata))
LOADED_FORWARD_VOID(pulse, pa_stream_set_underflow_callback,
                    (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata))
LOADED_FORWARD(pulse, int, pa_stream_connect_playback,
               (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags,
                const pa_cvolume* volume, pa_stream* sync_stream),
               (s, dev, attr, flags, volume, sync_stream), -PA_ERR_NOTSUPPORTED)
LOADED_FORWARD(pulse, pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s),
               PA_STREAM_FAILED)
LOADED_FORWARD(pulse, size_t, pa_stream_writable_size, (const pa_stream* s), (s), 0)
LOADED_FORWARD(pulse, int, pa_stream_write,
               (pa_stream * s, const void* data, size_t nbytes, pa_free_cb_t free_cb,
                int64_t offset, pa_seek_mode_t seek),
               (s, data, nbytes, free_cb, offset, seek), -PA_ERR_NOTSUPPORTED)
LOADED_FORWARD(pulse, int, pa_stream_disconnect, (pa_stream * s), (s), -PA_ERR_NOTSUPPORTED)
LOADED_FORWARD_VOID(pulse, pa_stream_unref, (pa_stream * s), (s))
