// Feedback tones sound whole whatever the speed, measured from the samples of --sound-file:
// a second tone that comes while the first sounds waits a letter gap behind it, however long
// that wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/wav_measure.h"

namespace {

namespace fs = std::filesystem;

constexpr double TOLERANCE_MS = 1.0;

// Element lengths in dots, and for each element after the first whether it begins a code
// (at least a letter gap of three dots after the last) or follows within one (one dot).
struct Tones {
    std::vector<double> lengths;
    std::vector<bool> new_code;
};

// `count` times the code of `pattern` (its element lengths in dots).
Tones repeated(const std::vector<double>& pattern, int count) {
    Tones t;
    for (int n = 0; n < count; ++n) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (!t.lengths.empty()) t.new_code.push_back(i == 0);
            t.lengths.push_back(pattern[i]);
        }
    }
    return t;
}

const std::vector<double> question_mark{1, 1, 3, 3, 1, 1};  // the error tone
const std::vector<double> letter_i{1, 1};                   // the ok tone

class FeedbackTones : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tapikeyer-feedback-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(FeedbackTones, SoundWholeAtAnySpeed) {
    const std::string path = dir_ + "/sound.wav";
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* keys;
        Tones expected;
    } cases[] = {
        {"two refused hotkeys",
         {"--engine-set", "hotkeys=1"},
         "C-l C-l",
         repeated(question_mark, 2)},
        {"one key captured: the confirmation twice",
         {"--engine-set", "keys=1"},
         "\"c\" \"x\"",
         repeated(letter_i, 2)},
    };
    for (const int wpm : {3, 10, 99}) {
        const double dot_ms = 1200.0 / wpm;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(wpm) + " wpm");
            std::vector<std::string> args{"--sound-file", path,
                                          "--keys",       c.keys,
                                          "--engine-set", "wpm=" + std::to_string(wpm)};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const auto run = support::run_headless(args);
            support::Wav wav;
            if (run.status != 0 || !support::read_wav(path, wav)) {
                ADD_FAILURE() << support::command_line(args) << '\n' << run.err;
                continue;
            }
            // At 99 wpm the elements are parted by 7 ms of silence after their edges.
            const auto found = support::bursts(wav, std::min(20.0, 0.4 * dot_ms));
            EXPECT_EQ(found.size(), c.expected.lengths.size());
            if (found.size() != c.expected.lengths.size()) continue;
            for (size_t i = 0; i < found.size(); ++i) {
                SCOPED_TRACE("element " + std::to_string(i));
                EXPECT_NEAR(found[i].length_ms(), c.expected.lengths[i] * dot_ms, TOLERANCE_MS);
                if (i == 0) continue;
                const double gap_ms = found[i].on_ms - found[i - 1].off_ms;
                if (c.expected.new_code[i - 1]) {
                    EXPECT_GT(gap_ms, 3 * dot_ms - TOLERANCE_MS);
                } else {
                    EXPECT_NEAR(gap_ms, dot_ms, TOLERANCE_MS);
                }
            }
        }
    }
}

// The samples from `from_s` on, `length_s` of them at most, and the file's length. The file
// is read through, as the forwarder to libsndfile the tests link has no sf_seek.
bool read_window(const std::string& path, double from_s, double length_s, support::Wav& wav,
                 double& file_s) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return false;
    wav.rate = info.samplerate;
    wav.channels = info.channels;
    file_s = static_cast<double>(info.frames) / info.samplerate;
    const auto from = static_cast<sf_count_t>(from_s * info.samplerate);
    const auto to = from + static_cast<sf_count_t>(length_s * info.samplerate);
    wav.samples.clear();
    std::vector<int16_t> chunk(static_cast<size_t>(info.samplerate));
    for (sf_count_t at = 0; at < to;) {
        const sf_count_t got =
            sf_read_short(f, chunk.data(), static_cast<sf_count_t>(chunk.size()));
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) {
            if (at + i >= from && at + i < to) wav.samples.push_back(chunk[static_cast<size_t>(i)]);
        }
        at += got;
    }
    sf_close(f);
    return !wav.samples.empty();
}

// Past half the 32-bit clock's range (36 minutes) a code that sounded before would read as one
// ahead: the ok tone of a second save, 40 minutes after the first, must not wait behind it.
TEST_F(FeedbackTones, AToneAfterALongSilenceSoundsAtOnce) {
    const std::string path = dir_ + "/sound.wav";
    constexpr double apart_ms = 1000 + 2'400'000 + 50;  // the waits and the typing gap
    const std::vector<std::string> args{"--sound-file", path, "--keys",
                                        "\"s\" wait:1000 wait:2400000 \"s\" wait:3000"};
    const auto run = support::run_headless(args);
    ASSERT_EQ(run.status, 0) << support::command_line(args) << '\n' << run.err;
    support::Wav first, second;
    double file_s = 0;
    ASSERT_TRUE(read_window(path, 0, 5, first, file_s));
    const auto first_tones = support::bursts(first);
    ASSERT_EQ(first_tones.size(), letter_i.size());
    EXPECT_LT(file_s, apart_ms / 1000 + 10) << "something sounds long after the second tone";
    const double second_from_s = (first_tones[0].on_ms + apart_ms) / 1000 - 1;
    ASSERT_TRUE(read_window(path, second_from_s, 5, second, file_s));
    const auto second_tones = support::bursts(second);
    ASSERT_EQ(second_tones.size(), letter_i.size());
    EXPECT_NEAR(second_from_s * 1000 + second_tones[0].on_ms - first_tones[0].on_ms, apart_ms,
                TOLERANCE_MS);
}

}  // namespace
