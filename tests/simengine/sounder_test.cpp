// When codes wait, when they are cut, and what is dropped: the tones handed to a sink.
#include "simengine/sounder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t MS = 1'000'000;

// Tones as "start-end" in ms, cuts as "cut@at".
struct Recorder : simengine::ToneSink {
    void tone(uint64_t, uint64_t start, uint64_t end, uint16_t) override {
        log.push_back(std::to_string(start / MS) + "-" +
                      (end == simengine::TONE_HELD ? "held" : std::to_string(end / MS)));
    }
    void cut(uint64_t, uint64_t at) override { log.push_back("cut@" + std::to_string(at / MS)); }
    std::vector<std::string> log;
};

class SounderTest : public ::testing::Test {
  protected:
    void SetUp() override { sounder.add_sink(&sink); }
    // 12 wpm: a dot is 100 ms.
    void play(uint8_t code, uint64_t at_ms) { sounder.play(code, 250, 12, at_ms * MS); }
    simengine::Sounder sounder;
    Recorder sink;
};

using Log = std::vector<std::string>;

TEST_F(SounderTest, CodeWaitsForTheOneSoundingWithALetterGap) {
    play(7, 0);    // I: 0-100, 200-300
    play(6, 150);  // A waits: 600-700, 800-1100
    EXPECT_EQ(sink.log, (Log{"0-100", "200-300", "600-700", "800-1100"}));
    EXPECT_EQ(sounder.quiet_at_ns(), 1100 * MS);
}

TEST_F(SounderTest, AfterAFlushTheNextCodeCutsItAndFollowsADotLater) {
    play(6, 0);  // A: 0-100, 200-500
    sounder.flush();
    play(7, 250);
    EXPECT_EQ(sink.log, (Log{"0-100", "200-500", "cut@250", "350-450", "550-650"}));
}

TEST_F(SounderTest, FlushAfterTheCodeEndedCutsNothing) {
    play(7, 0);
    sounder.flush();
    play(7, 400);
    EXPECT_EQ(sink.log, (Log{"0-100", "200-300", "400-500", "600-700"}));
}

TEST_F(SounderTest, TypedCodeThatWouldWaitTooLongIsDropped) {
    play(0x40, 0);  // six dashes: 0-2300 with their gaps
    const size_t before = sink.log.size();
    play(0x40, 0);  // would begin at 2600 ms
    EXPECT_EQ(sink.log.size(), before);
}

TEST_F(SounderTest, FeedbackToneWaitsHoweverLong) {
    sounder.open();
    play(0x40, 0);
    play(2, 0);  // T waits behind the six dashes: 2600-2900
    sounder.close();
    EXPECT_EQ(sink.log.back(), "2600-2900");
}

TEST_F(SounderTest, FlushNeverCutsAFeedbackTone) {
    sounder.open();
    play(6, 0);  // A: 0-100, 200-500
    sounder.close();
    play(7, 50);  // typed I waits: 800-900, 1000-1100
    sounder.flush();
    play(2, 150);  // typed T drops the waiting I, not the A
    EXPECT_EQ(sink.log, (Log{"0-100", "200-500", "800-900", "1000-1100", "cut@500", "800-1100"}));
}

TEST_F(SounderTest, QueueIsBoundedByCountDroppingTypedCodesFirst) {
    // At 60 wpm a T is 60 ms, and a T waiting behind another begins 120 ms after it.
    auto t = [&](uint64_t at_ms) { sounder.play(2, 250, 60, at_ms * MS); };
    sounder.open();
    for (size_t i = 0; i + 1 < simengine::Sounder::MAX_CODES; ++i) t(0);  // 0-60 ... 720-780
    sounder.close();
    t(0);  // typed, the last place
    EXPECT_EQ(sink.log.back(), "840-900");
    sounder.open();
    t(0);  // takes the typed one's place
    EXPECT_EQ(sink.log[sink.log.size() - 2], "cut@780");
    EXPECT_EQ(sink.log.back(), "840-900");
    const size_t full = sink.log.size();
    t(0);  // nothing left to make room: dropped whole
    EXPECT_EQ(sink.log.size(), full);
    t(61);  // the first has sounded: room again
    EXPECT_EQ(sink.log.back(), "960-1020");
    sounder.close();
}

TEST_F(SounderTest, KeyingCutsACodeAtOnce) {
    play(115, 0);
    sounder.keyed(250, 120 * MS, 220 * MS, 120 * MS);
    ASSERT_GE(sink.log.size(), 2u);
    EXPECT_EQ(sink.log[sink.log.size() - 2], "cut@120");
    EXPECT_EQ(sink.log.back(), "120-220");
}

TEST_F(SounderTest, HeldSwitchSoundsUntilItsRelease) {
    sounder.keyed(250, 10 * MS, simengine::TONE_HELD, 12 * MS);
    sounder.release(180 * MS, 185 * MS);
    sounder.release(300 * MS, 300 * MS);  // not held any more: nothing
    EXPECT_EQ(sink.log, (Log{"10-held", "cut@180"}));
}

TEST_F(SounderTest, CountsFeedbackTonesBetweenOpenAndClose) {
    play(6, 0);  // the test screen's: no feedback
    sounder.open();
    play(115, 0);
    sounder.close();
    EXPECT_EQ(sounder.feedback_count(), 1u);
    EXPECT_EQ(sounder.last_feedback(), simengine::Sounder::ERROR_TONE);
}

}  // namespace
