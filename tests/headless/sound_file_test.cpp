// What the simulated engine sounds, measured from the samples of --sound-file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/headless_run.h"
#include "support/wav_measure.h"

namespace {

namespace fs = std::filesystem;

// At 48000 samples a second this is 48 samples either way.
constexpr double TOLERANCE_MS = 1.0;
// The largest value of a signed 16-bit sample.
constexpr double FULL_SCALE = 32767;

// Element lengths in ms; the gaps between them in ms.
struct Pattern {
    // One entry per tone heard; gaps has one entry fewer, gaps[i - 1] lying between tones i - 1
    // and i.
    std::vector<double> lengths;
    std::vector<double> gaps;
    double hz;
};

struct SoundCase {
    const char* name;
    std::vector<std::string> options;
    std::string keys;
    Pattern expected;
};

// Gives each test a new folder of its own for the recording and removes it with its content
// afterwards, so tests running at the same time do not overwrite each other's sound file.
class SoundFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char pattern[] = "/tmp/tapikeyer-wav-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the program once with the given keys and reads back what it sounded. Each call writes
    // to the same path, so a test that records twice replaces the earlier file. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value; after a failure the
    // caller still gets a Wav and goes on.
    support::Wav record(const std::vector<std::string>& options, const std::string& keys) {
        const std::string path = dir_ + "/sound.wav";
        std::vector<std::string> args{"--sound-file", path, "--keys", keys, "--dump", "state"};
        args.insert(args.end(), options.begin(), options.end());
        const auto run = support::run_headless(args);
        EXPECT_EQ(run.status, 0) << support::command_line(args) << '\n' << run.err;
        support::Wav wav;
        EXPECT_TRUE(support::read_wav(path, wav)) << path;
        return wav;
    }

    std::string dir_;
};

TEST_F(SoundFile, TonesHaveTheirLengthsGapsAndFrequency) {
    // The rhythm of a Morse question mark, two dots, two dashes, two dots, at 12 wpm: a dot is
    // 1200 / 12 = 100 ms and a dash three times that.
    const std::vector<double> question_marks{100, 100, 300, 300, 100, 100};
    // The case at 20 wpm has a dot of 1200 / 20 = 60 ms, hence a dash of 180 and a gap of 60; the
    // others keep the 100 ms dot.
    const SoundCase cases[] = {
        {"Save only: the ok tone", {}, "PgDn Enter", {{100, 100}, {100}, 250}},
        {"failed save: the error tone",
         {"--engine-set", "save=0", "--engine-set", "retry=0"},
         "PgDn Enter",
         {question_marks, {100, 100, 100, 100, 100}, 250}},
        {"A typed on the test screen after tone 800 and 20 wpm",
         {},
         "\"F\" \"800\" Enter \"W\" \"20\" Enter \"T\" \"A\" Esc",
         {{60, 180}, {60}, 800}},
        {"keyed dot and dash: the sidetone",
         {},
         "\"T\" \";\" \"'\" wait:1500 Esc",
         {{100, 300}, {100}, 250}},
        {"square wave", {"--sound", "square"}, "PgDn Enter", {{100, 100}, {100}, 250}},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const support::Wav wav = record(c.options, c.keys);
        EXPECT_EQ(wav.rate, 48000);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const auto found = support::bursts(wav);
        // Must stop the test on a mismatch, since the loop uses the index of each tone found to
        // read the expected lists.
        ASSERT_EQ(found.size(), c.expected.lengths.size());
        for (size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE("element " + std::to_string(i));
            // For the square wave only the number of tones and their frequency are compared. The
            // empty() test has to come first, as options[0] does not exist in an empty list, and
            // --sound has to be the first option of its case to be noticed.
            if (c.options.empty() || c.options[0] != "--sound") {
                EXPECT_NEAR(found[i].length_ms(), c.expected.lengths[i], TOLERANCE_MS);
                if (i > 0) {
                    EXPECT_NEAR(found[i].on_ms - found[i - 1].off_ms, c.expected.gaps[i - 1],
                                TOLERANCE_MS);
                }
            }
            EXPECT_NEAR(found[i].hz, c.expected.hz, 1.0);
        }
    }
}

TEST_F(SoundFile, SineOnsetsRiseAlongTheEdgeWithoutAStep) {
    for (const char* keys : {"PgDn Enter", "\"F\" \"800\" Enter \"T\" \"E\" Esc"}) {
        SCOPED_TRACE(keys);
        const auto found = support::bursts(record({"--volume", "100"}, keys));
        ASSERT_FALSE(found.empty());
        for (const support::Burst& b : found) {
            // Below 1 percent of full scale, about 327: a tone that began at a higher value would
            // be heard as a click.
            EXPECT_LT(std::abs(b.first_sample), 0.01 * FULL_SCALE);
            EXPECT_GT(b.rise_ms, 3.0);
            EXPECT_LT(b.rise_ms, 6.0);
            EXPECT_GT(b.amplitude, 0.5 * FULL_SCALE);
            // Even at volume 100 the tone stays below the largest sample value, so its peaks are
            // not clipped.
            EXPECT_LT(b.amplitude, FULL_SCALE);
        }
    }
}

TEST_F(SoundFile, SquareWaveStartsAtFullAmplitude) {
    const support::Wav wav = record({"--sound", "square", "--volume", "100"}, "PgDn Enter");
    const auto found = support::bursts(wav);
    // The loop below reads found[0], so an empty result must end the test here.
    ASSERT_EQ(found.size(), 2u);
    int16_t peak = 0;
    for (int16_t s : wav.samples) {
        // Takes the sample at the first tone's onset as the level, on_ms * 48 being its index at
        // 48 samples per millisecond. Every sample must be silence or exactly that level, positive
        // or negative, so a gradual edge anywhere would fail.
        EXPECT_TRUE(s == 0 ||
                    std::abs(s) == std::abs(wav.samples[static_cast<size_t>(found[0].on_ms * 48)]))
            << s;
        peak = std::max<int16_t>(peak, s);
    }
    EXPECT_GT(peak, 0.5 * FULL_SCALE);
}

TEST_F(SoundFile, SilentWhereNothingSounds) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* keys;
    } cases[] = {
        {"Quit, don't save", {}, "\"Q\""},
        {"F7 on the test screen", {}, "\"T\" F7 \"A\" Esc"},
        {"volume 0", {"--volume", "0"}, "PgDn Enter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const support::Wav wav = record(c.options, c.keys);
        // Silence must be recorded silence: a file without samples would also have no bursts and
        // pass the next check.
        EXPECT_FALSE(wav.samples.empty());
        EXPECT_TRUE(support::bursts(wav).empty());
    }
}

TEST_F(SoundFile, FastTypingOnTheTestScreenCutsTheLastKeyShort) {
    // 12 wpm: 0 (five dashes) lasts 1.9 s; the next key comes 50 ms after the form reads it.
    const auto found = support::bursts(record({}, "\"T\" \"0\" \"E\" Esc"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_LT(found[0].length_ms(), 300 - TOLERANCE_MS);  // the first dash, cut
    // The new character does not start at the cut but one dot length later, 100 ms at 12 wpm.
    EXPECT_NEAR(found[1].on_ms - found[0].off_ms, 100, TOLERANCE_MS);
    EXPECT_NEAR(found[1].length_ms(), 100, TOLERANCE_MS);  // E sounds whole
}

// Besides values out of range, this covers a sound file asked for without the simulated engine and
// one in a folder that does not exist. Each ends with status 2 and a message that carries the
// program's name.
TEST(SoundOptions, BadValuesAreRefused) {
    const std::vector<std::vector<std::string>> bad{
        {"--volume", "101"},
        {"--volume", "x"},
        {"--sound", "triangle"},
        {"--engine", "none", "--sound-file", "/tmp/x.wav"},
        {"--sound-file", "/nonexistent/x.wav"}};
    for (const auto& args : bad) {
        const auto run = support::run_headless(args);
        EXPECT_EQ(run.status, 2) << support::command_line(args);
        EXPECT_NE(run.err.find("tapikeyer-headless:"), std::string::npos) << run.err;
    }
}

}  // namespace
