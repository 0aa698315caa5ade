// Model time onto stream samples: tones told together keep their spacing however far ahead the
// stream was written between them; a tone that would begin where the stream was written
// already begins at the next sample.
#include "sound/tone_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint64_t MS_NS = 1'000'000;
constexpr size_t MS = sound::SAMPLE_RATE / 1000;

// The feed rendered in pieces of `piece` samples, each step told before its piece.
struct Step {
    uint64_t now_ms, start_ms, end_ms;
};

// Where each tone starts in the stream: the first loud sample after silence (a sine's edge
// rises through 1 within its first samples).
std::vector<size_t> onsets(const std::vector<int16_t>& s) {
    std::vector<size_t> found;
    size_t quiet = 1000;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > 0) {
            if (quiet > MS) found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

TEST(ToneFeed, WhereToldTonesBegin) {
    struct Case {
        const char* what;
        std::vector<Step> steps;     // told one after the other, a piece rendered after each
        size_t piece;                // samples
        std::vector<size_t> starts;  // the tones' first samples
    };
    const std::vector<Case> cases = {
        {"a code told at once keeps its gap though the first piece was written before the rest",
         {{0, 0, 100}, {0, 200, 500}},
         256,
         {0, 200 * MS}},
        {"each piece a millisecond: the same", {{0, 0, 100}, {0, 200, 500}}, MS, {0, 200 * MS}},
        {"a tone told later than the stream has run begins at the next sample",
         {{0, 0, 10}, {5, 5, 15}},
         20 * MS,
         {0, 20 * MS}},
        {"after a silence the next tone's now is the next sample",
         {{0, 0, 10}, {1000, 1000, 1010}},
         40 * MS,
         {0, 40 * MS}},
    };
    for (const Case& c : cases) {
        sound::ToneFeed feed(sound::Waveform::sine, 50);
        std::vector<int16_t> stream;
        for (const Step& s : c.steps) {
            ASSERT_TRUE(feed.tone(s.now_ms * MS_NS, s.start_ms * MS_NS, s.end_ms * MS_NS, 500));
            std::vector<int16_t> piece(c.piece);
            feed.fill(piece.data(), piece.size());
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
        while (feed.sounding()) {
            std::vector<int16_t> piece(c.piece);
            feed.fill(piece.data(), piece.size());
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
        // The edge's first samples round to silence.
        const std::vector<size_t> found = onsets(stream);
        ASSERT_EQ(found.size(), c.starts.size()) << c.what;
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(found[i]), static_cast<double>(c.starts[i]), 3)
                << c.what << ", tone " << i;
        }
    }
}

}  // namespace
