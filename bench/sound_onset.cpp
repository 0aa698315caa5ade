// How soon a tone told to the audio device starts in its stream: from the call on the
// program's thread to the stream's side rendering its first sample, with the stream open and
// with it closed (opened on demand). A device adds its own latency after that, about one
// buffer. Prints one line per case; the stream is the sound server's where one runs, else
// SDL's choice (SDL_AUDIODRIVER).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sound/audio_device.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int ROUNDS = 20;
constexpr uint64_t DOT_NS = 100'000'000;

int64_t clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main() {
    sound::AudioDevice device{sound::SoundOptions{}};
    std::string reason;
    if (!device.open(reason)) {
        std::printf("no sound device: %s\n", reason.c_str());
        return 1;
    }
    const int64_t start = clock_ns();
    auto model_now = [&] { return static_cast<uint64_t>(clock_ns() - start); };
    for (const bool open : {true, false}) {
        std::vector<double> ms;
        for (int i = 0; i < ROUNDS; ++i) {
            if (!open) {
                device.service(UINT64_MAX - 1);  // closed, as after the linger
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            const uint32_t before = device.onsets();
            const uint64_t now = model_now();
            const int64_t told = clock_ns();
            device.tone(now, now, now + DOT_NS, 250);
            while (device.onsets() == before && clock_ns() - told < 1'000'000'000) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            if (device.onsets() != before)
                ms.push_back((device.last_onset_clock_ns() - told) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            std::printf("%s: no onset rendered\n", device.name().c_str());
            continue;
        }
        std::printf("%s, stream %s: tone to first sample median %.1f ms, max %.1f ms (%zu)\n",
                    device.name().c_str(), open ? "open" : "closed", ms[ms.size() / 2], ms.back(),
                    ms.size());
    }
    std::printf("buffer: %u samples, %.1f ms; the stream ran dry %u times\n",
                device.buffer_samples(), device.buffer_samples() * 1000.0 / sound::SAMPLE_RATE,
                device.slips());
    return 0;
}
