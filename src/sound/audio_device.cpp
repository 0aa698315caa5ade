#include "sound/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sound/alsa_messages.h"

namespace sound {
namespace {

// A feedback tone sounds whole even at the end: the longest code, seven dashes, at 1 wpm.
constexpr uint64_t max_drain_ns = 33'000'000'000;
// What the device still holds after the callback has written the last samples.
constexpr auto drain_margin = std::chrono::milliseconds(60);

// After the last tone's end in model time, the time until the device has played it: the
// callback's buffer and what the device holds, at the largest buffer.
constexpr uint64_t played_out_ns = 100'000'000;

int64_t clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_sound_server(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0);
}

}  // namespace

void prepare_sdl() {
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

AudioDevice::AudioDevice(const SoundOptions& options)
    : options_(options), feed_(options.waveform, options.volume) {}

AudioDevice::~AudioDevice() {
    stop_stream();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioDevice::open(std::string& reason) {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const char* device = std::getenv("AUDIODEV");
    const char* pulse_server = std::getenv("PULSE_SERVER");
    const bool named = device != nullptr && device[0] != '\0';
    // The server's own stream, unless SDL_AUDIODRIVER names another driver; with none named,
    // a device AUDIODEV names is an ALSA one, which is SDL's to open.
    const bool server = driver == nullptr || driver[0] == '\0' ? !named : is_sound_server(driver);
    std::string why;
    if (server) {
        if (named) sink_ = device;
        if (open_server(why)) return true;
        sink_.clear();  // SDL looks for the server its own way, then for the other drivers
        // One that took the connection and never answered would hold SDL's client as long.
        if (server_.unanswered()) {
            reason = why;
            return false;
        }
    }
    if (open_sdl(reason)) return true;
    // The server asked for by name: its own words say more than SDL's.
    if (server && pulse_server != nullptr && pulse_server[0] != '\0') {
        reason = why + " (PULSE_SERVER=" + pulse_server + ")";
    } else if (server && driver != nullptr && driver[0] != '\0') {
        reason = why;
    }
    return false;
}

void AudioDevice::name_server() {
    on_server_ = true;
    available_ = true;
    buffer_samples_ = SERVER_STREAM_SAMPLES;
    name_ = "sound server: " + (sink_.empty() ? std::string("default device") : sink_);
}

bool AudioDevice::open_server(std::string& reason) {
    if (!server_.open(sink_, SERVER_STREAM_SAMPLES, reason)) return false;
    name_server();
    // Open only while something sounds.
    server_.close();
    return true;
}

void AudioDevice::use_server() {
    const char* device = std::getenv("AUDIODEV");
    if (device != nullptr) sink_ = device;
    name_server();
}

bool AudioDevice::open_sdl(std::string& reason) {
    prepare_sdl();
    quiet_alsa_messages();
    // How a sound server names the stream in its mixer.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "TapiKEYER");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "sidetone");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reason = SDL_GetError();
        if (reason.empty()) reason = "no audio driver";
        return false;
    }
    subsystem_ = true;
    if (is_sound_server(SDL_GetCurrentAudioDriver())) buffer_samples_ = SERVER_BUFFER_SAMPLES;
    if (!start_stream()) {
        reason = SDL_GetError();
        quit_at_ns_ = after_start_ns;  // and its threads: nothing will sound
        return false;
    }
    available_ = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    const char* named = std::getenv("AUDIODEV");
    name_ = std::string(driver != nullptr ? driver : "audio") + ": " +
            (named != nullptr && named[0] != '\0' ? named : "default device");
    // Open only while something sounds.
    stop_stream();
    quit_at_ns_ = after_start_ns;
    return true;
}

bool AudioDevice::start_stream(uint64_t now_ns) {
    if (on_server_) {
        if (server_.is_open()) return true;
        if (lost_ && now_ns < retry_at_ns_) return false;
        std::string reason;
        if (!server_.start(sink_, buffer_samples_, reason)) {
            lose(now_ns, reason);
            return false;
        }
        asked_ns_ = now_ns;
        return true;
    }
    if (device_ != 0) return true;
    quit_at_ns_ = UINT64_MAX;
    if (!subsystem_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        subsystem_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = SAMPLE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = buffer_samples_;
    want.callback = &AudioDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    watch_ = SlipWatch{buffer_samples_, SAMPLE_RATE};  // the callback is not running yet
    rendered_ = 0;
    // No changes allowed: SDL converts to what the device takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void AudioDevice::stop_stream() {
    if (on_server_) {
        server_.close();
        return;
    }
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    // The subsystem goes too: SDL's ALSA backend keeps a thread that looks for new devices
    // ten times a second for as long as it is up, which would keep an idle program awake.
    // Its end waits up to 100 ms for that thread, so it comes at a service of its own.
    quit_at_ns_ = 0;
}

void AudioDevice::quit_subsystem() {
    quit_at_ns_ = UINT64_MAX;
    if (!subsystem_ || device_ != 0) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
}

void AudioDevice::lose(uint64_t now_ns, const std::string& reason) {
    stop_stream();
    feed_.clear();  // nothing renders now: stale tones would sound when the server is back
    busy_until_ns_ = std::min(busy_until_ns_, now_ns);
    if (!on_server_) return;
    lost_ = true;
    lost_reason_ = reason;
    retry_at_ns_ = now_ns + RETRY_NS;
}

void AudioDevice::told(bool taken) {
    // A full queue drops the event: hundreds of tones are already waiting.
    if (taken && on_server_) server_.wake();
}

void AudioDevice::tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) {
    if (available_ && start_stream(now_ns)) told(feed_.tone(now_ns, start_ns, end_ns, hz));
    busy_until_ns_ = std::max(busy_until_ns_, end_ns);
}

void AudioDevice::cut(uint64_t now_ns, uint64_t at_ns) {
    if (available_ && start_stream(now_ns)) told(feed_.cut(now_ns, at_ns));
    if (busy_until_ns_ > at_ns) busy_until_ns_ = std::max(at_ns, now_ns);
}

uint64_t AudioDevice::next_deadline_ns() const {
    if (quit_at_ns_ != UINT64_MAX) return quit_at_ns_;
    if (!stream_open()) return UINT64_MAX;
    uint64_t next = UINT64_MAX;
    if (on_server_) {
        switch (server_.state()) {
            case ServerStream::State::failed:
                return 0;  // said at once
            case ServerStream::State::connecting:
                next = asked_ns_ + ANSWER_NS;
                break;
            default:
                break;
        }
    }
    if (busy_until_ns_ == UINT64_MAX) return next;
    // A stream that ran dry is opened again at the next silence.
    if (slips() != slips_seen_) return std::min(next, busy_until_ns_ + played_out_ns);
    return std::min(next, busy_until_ns_ + LINGER_NS);
}

void AudioDevice::service(uint64_t now_ns) {
    if (on_server_ && server_.is_open()) {
        switch (server_.state()) {
            case ServerStream::State::failed:
                lose(now_ns, server_.failure());
                break;
            case ServerStream::State::connecting:
                if (now_ns - asked_ns_ >= ANSWER_NS)
                    lose(now_ns, "the sound server did not answer within " +
                                     std::to_string(ANSWER_NS / 1'000'000'000) + " s");
                break;
            case ServerStream::State::ready:
                lost_ = false;
                break;
            case ServerStream::State::closed:
                break;
        }
    }
    const bool played_out =
        busy_until_ns_ != UINT64_MAX && busy_until_ns_ + played_out_ns <= now_ns;
    if (stream_open() && slips() != slips_seen_ && played_out) {
        slips_seen_ = slips();
        if (buffer_samples_ < MAX_BUFFER_SAMPLES) {
            buffer_samples_ = static_cast<uint16_t>(buffer_samples_ * 2);
            stop_stream();
            start_stream(now_ns);
        }
    }
    if (stream_open() && now_ns >= next_deadline_ns()) {
        // What was told long ago and never taken: the stream has stopped playing (a server
        // stopped keeps the connection and takes nothing).
        if (feed_.told_all()) {
            stop_stream();
        } else {
            lose(now_ns, "the sound server stopped playing");
        }
    }
    if (now_ns >= quit_at_ns_) quit_subsystem();
}

void AudioDevice::drain(uint64_t now_ns) {
    if (!stream_open()) return;
    // What was told while the server's stream came up starts once it is up.
    const auto asked = std::chrono::steady_clock::now();
    const bool playing = !on_server_ || server_.settle();
    const auto late = std::chrono::steady_clock::now() - asked;
    if (playing && busy_until_ns_ != UINT64_MAX && busy_until_ns_ > now_ns) {
        const uint64_t wait_ns = std::min(busy_until_ns_ - now_ns, max_drain_ns);
        std::this_thread::sleep_for(std::chrono::nanoseconds(wait_ns) + late + drain_margin);
    }
    stop_stream();
}

void AudioDevice::callback(void* self, uint8_t* stream, int bytes) {
    static_cast<AudioDevice*>(self)->fill(reinterpret_cast<int16_t*>(stream),
                                          static_cast<size_t>(bytes) / sizeof(int16_t));
}

void AudioDevice::fill(int16_t* out, size_t n) {
    if (watch_.check(clock_ns(), rendered_)) slips_.fetch_add(1);
    rendered_ += n;
    feed_.fill(out, n);
}

}  // namespace sound
