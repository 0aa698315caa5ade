// Measures tones in a WAV file from its samples: where each burst begins and ends (at half
// its amplitude), its frequency, and how its edge rises.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace support {

struct Wav {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<int16_t> samples;
};

inline bool read_wav(const std::string& path, Wav& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return false;
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    wav.format = info.format;
    wav.samples.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t got = sf_read_short(f, wav.samples.data(), info.frames * info.channels);
    sf_close(f);
    wav.samples.resize(static_cast<size_t>(got));
    return true;
}

struct Burst {
    double on_ms;   // where the envelope crosses half the burst's amplitude, rising
    double off_ms;  // and falling
    double hz;
    double amplitude;
    int16_t first_sample;  // the first nonzero sample after the silence before it
    double rise_ms;        // from that sample to 90% of the amplitude
    double length_ms() const { return off_ms - on_ms; }
};

// Upward zero crossings between two samples, interpolated.
inline double frequency(const std::vector<int16_t>& s, size_t from, size_t to, int rate) {
    std::vector<double> crossings;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            crossings.push_back(static_cast<double>(i - 1) +
                                s[i - 1] / static_cast<double>(s[i - 1] - s[i]));
        }
    }
    if (crossings.size() < 2) return 0;
    return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

// Bursts are runs of sound parted by at least `silence_ms` of zeros.
inline std::vector<Burst> bursts(const Wav& wav, double silence_ms = 20) {
    const auto& s = wav.samples;
    const double per_ms = wav.rate / 1000.0;
    const auto quiet = static_cast<size_t>(silence_ms * per_ms);
    std::vector<Burst> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0) ++i;
        if (i == s.size()) break;
        const size_t start = i;
        size_t last = i, zeros = 0;
        for (; i < s.size() && zeros < quiet; ++i) {
            if (s[i] != 0) {
                last = i;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
        const size_t end = last + 1;
        Burst b{};
        b.first_sample = s[start];
        // The frequency from the middle, away from the edges.
        const auto margin = static_cast<size_t>(8 * per_ms);
        b.hz = end - start > 3 * margin ? frequency(s, start + margin, end - margin, wav.rate)
                                        : frequency(s, start, end, wav.rate);
        // The envelope of a sine from the sample and its central difference, which is the
        // cosine scaled by sin(w) for a tone of w radians a sample.
        const double w = 2 * std::numbers::pi * b.hz / wav.rate;
        const double scale = 2 * std::sin(w);
        std::vector<double> env(end - start, 0);
        for (size_t k = start; k < end; ++k) {
            const double x = s[k];
            const double prev = k > 0 ? s[k - 1] : 0;
            const double next = k + 1 < s.size() ? s[k + 1] : 0;
            const double y = scale > 0 ? (next - prev) / scale : 0;
            env[k - start] = std::sqrt(x * x + y * y);
        }
        std::vector<double> middle(env.begin() + static_cast<long>((end - start) / 4),
                                   env.end() - static_cast<long>((end - start) / 4));
        std::sort(middle.begin(), middle.end());
        b.amplitude = middle.empty() ? 0 : middle[middle.size() / 2];
        size_t on = 0, off = env.size();
        while (on < env.size() && env[on] < b.amplitude / 2) ++on;
        while (off > on && env[off - 1] < b.amplitude / 2) --off;
        size_t rise = 0;
        while (rise < env.size() && env[rise] < 0.9 * b.amplitude) ++rise;
        b.on_ms = (start + on) / per_ms;
        b.off_ms = (start + off) / per_ms;
        b.rise_ms = rise / per_ms;
        out.push_back(b);
    }
    return out;
}

}  // namespace support
