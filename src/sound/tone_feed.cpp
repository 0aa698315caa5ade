/*
 * Hands tones and cuts from the program's thread to the audio stream. tone and cut only queue an
 * event; fill drains the queue through take, which moves model times onto the stream's samples,
 * and then renders.
 */
#include "sound/tone_feed.h"

#include <algorithm>
#include <chrono>

namespace sound {

bool ToneFeed::tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) {
    return queue_.push({Event::Kind::tone, hz, now_ns, start_ns, end_ns});
}

bool ToneFeed::cut(uint64_t now_ns, uint64_t at_ns) {
    return queue_.push({Event::Kind::cut, 0, now_ns, at_ns, at_ns});
}

void ToneFeed::clear() {
    Event e{};
    while (queue_.pop(e)) {
    }
    // The new renderer counts from sample 0 again, so the old offset_ must go with it.
    renderer_ = ToneRenderer(waveform_, volume_percent_);
    offset_ = 0;
    silent_ = true;
}

// Example: the stream is idle at sample 48000, now is 10 ms (480) and start 20 ms (960). offset_
// becomes 47520 and the tone starts at 48480.
void ToneFeed::take(const Event& e) {
    const auto now = static_cast<int64_t>(samples_for_ns(e.now_ns));
    const auto start = static_cast<int64_t>(samples_for_ns(e.start_ns));
    const auto position = static_cast<int64_t>(renderer_.position());
    // What is told at one moment keeps its spacing, however far ahead the stream was written
    // meanwhile; only a time that has passed already moves the mapping on.
    if (renderer_.idle() || start + offset_ < position) offset_ = position - now;
    auto map = [this](uint64_t ns) {
        // HELD is a marker, not a time: shifted by the offset it would become an ordinary end.
        if (ns == HELD) return HELD;
        const int64_t s = static_cast<int64_t>(samples_for_ns(ns)) + offset_;
        return static_cast<uint64_t>(std::max<int64_t>(s, 0));
    };
    if (e.kind == Event::Kind::tone) {
        renderer_.add(map(e.start_ns), map(e.end_ns), e.hz);
    } else {
        renderer_.cut(map(e.start_ns));
    }
}

void ToneFeed::fill(int16_t* out, size_t n) {
    const int64_t clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    Event e{};
    while (queue_.pop(e)) take(e);
    renderer_.render(out, n);
    if (silent_ && std::any_of(out, out + n, [](int16_t v) { return v != 0; })) {
        // Stored before the count rises, so a reader that sees the new count doesn't get the
        // previous onset's time.
        last_onset_clock_ns_.store(clock);
        onsets_.fetch_add(1);
        silent_ = false;
    }
    if (renderer_.idle()) silent_ = true;
}

}  // namespace sound
