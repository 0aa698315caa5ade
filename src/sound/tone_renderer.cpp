/*
 * Keeps a list of tones on a sample axis and turns it into samples. add and cut edit the list, and
 * render walks it sample by sample, then moves position_ on, which is the "now" the others measure
 * against. The envelope level, pitch and phase carry over between render calls, so the block size
 * does not alter the waveform.
 */
#include "sound/tone_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sound {
namespace {

// Headroom below full scale at a volume of 100.
constexpr double peak = 0.8 * 32767.0;

}  // namespace

ToneRenderer::ToneRenderer(Waveform waveform, int volume_percent)
    : waveform_(waveform), amplitude_(peak * std::clamp(volume_percent, 0, 100) / 100.0) {
    // Both ends are included: edge_[0] is 0, edge_[120] is 0.5 and edge_[240] is 1.
    for (uint32_t k = 0; k <= EDGE_SAMPLES; ++k) {
        edge_[k] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * k / EDGE_SAMPLES));
    }
}

void ToneRenderer::add(uint64_t start, uint64_t end, uint16_t hz) {
    if (hz == 0 || end <= start) return;
    // At position 1000 a tone 900..1900 becomes 1000..2000; a held end must stay as it is, or no
    // longer equal HELD.
    if (start < position_) {
        if (end != HELD) end += position_ - start;
        start = position_;
    }
    if (count_ == MAX_TONES) drop_finished();
    if (count_ == MAX_TONES) return;
    tones_[count_++] = {start, end, hz};
}

void ToneRenderer::cut(uint64_t at) {
    at = std::max(at, position_);
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        Tone t = tones_[i];
        if (t.start >= at) continue;
        t.end = std::min(t.end, at);
        tones_[kept++] = t;
    }
    count_ = kept;
}

bool ToneRenderer::idle() const {
    // A sine still fading counts as sounding, though its tone has ended.
    if (level_ != 0) return false;
    for (size_t i = 0; i < count_; ++i) {
        if (tones_[i].end > position_) return false;
    }
    return true;
}

void ToneRenderer::drop_finished() {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        if (tones_[i].end > position_) tones_[kept++] = tones_[i];
    }
    count_ = kept;
}

void ToneRenderer::render(int16_t* out, size_t n) {
    drop_finished();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t t = position_ + i;
        uint16_t hz = 0;
        // Tones are not mixed: where two overlap, the one added first is heard.
        for (size_t k = 0; k < count_; ++k) {
            if (tones_[k].start <= t && t < tones_[k].end) {
                hz = tones_[k].hz;
                break;
            }
        }
        // hz_ outlives its tone, so the fading edge keeps its pitch.
        if (hz != 0) hz_ = hz;
        double value = 0;
        if (waveform_ == Waveform::square) {
            level_ = hz != 0 ? EDGE_SAMPLES : 0;
            if (level_ != 0) value = phase_ < 0.5 ? 1.0 : -1.0;
        } else {
            // The level moves one step a sample from wherever it stands, so a tone that starts
            // during a fade rises again without a jump.
            if (hz != 0 && level_ < EDGE_SAMPLES) ++level_;
            if (hz == 0 && level_ > 0) --level_;
            if (level_ != 0) value = edge_[level_] * std::sin(2 * std::numbers::pi * phase_);
        }
        out[i] = static_cast<int16_t>(std::lround(amplitude_ * value));
        if (level_ != 0) {
            phase_ += static_cast<double>(hz_) / SAMPLE_RATE;
            if (phase_ >= 1.0) phase_ -= 1.0;
        } else {
            phase_ = 0;  // the next tone starts at a zero crossing
        }
    }
    position_ += n;
}

}  // namespace sound
