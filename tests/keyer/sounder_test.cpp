// When codes wait, when they are cut, and what is dropped: the tones handed to a sink.
#include "keyer/sounder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr keyer::Micros MS = 1'000;

// Tones as "start-end" in ms from `origin`, cuts as "cut@at".
struct Recorder : keyer::Host {
    explicit Recorder(keyer::Micros from) : origin(from) {}
    std::string ms(keyer::Micros at) const { return std::to_string((at - origin) / MS); }
    void tone(keyer::Micros, keyer::Micros start, keyer::Micros end, uint16_t) override {
        log.push_back(ms(start) + "-" + ms(end));
    }
    void tone_held(keyer::Micros, keyer::Micros start, uint16_t) override {
        log.push_back(ms(start) + "-held");
    }
    void cut(keyer::Micros, keyer::Micros at) override { log.push_back("cut@" + ms(at)); }
    keyer::Micros origin;
    std::vector<std::string> log;
};

// The clock may start anywhere, just before its wrap too.
class SounderTest : public ::testing::TestWithParam<keyer::Micros> {
  protected:
    keyer::Micros at(keyer::Micros ms) const { return GetParam() + ms * MS; }
    // 12 wpm: a dot is 100 ms.
    void play(uint8_t code, keyer::Micros at_ms) { sounder.play(code, 250, 12, at(at_ms)); }
    Recorder sink{GetParam()};
    keyer::Sounder sounder{sink};
};

INSTANTIATE_TEST_SUITE_P(Clock, SounderTest,
                         ::testing::Values(keyer::Micros{0}, keyer::Micros{0xFFFFFFFF - 250 * MS}));

using Log = std::vector<std::string>;

TEST_P(SounderTest, CodeWaitsForTheOneSoundingWithALetterGap) {
    play(7, 0);    // I: 0-100, 200-300
    play(6, 150);  // A waits: 600-700, 800-1100
    EXPECT_EQ(sink.log, (Log{"0-100", "200-300", "600-700", "800-1100"}));
    keyer::Micros quiet = 0;
    ASSERT_TRUE(sounder.quiet_at(quiet));
    EXPECT_EQ(quiet, at(1100));
}

TEST_P(SounderTest, AfterAFlushTheNextCodeCutsItAndFollowsADotLater) {
    play(6, 0);  // A: 0-100, 200-500
    sounder.flush();
    play(7, 250);
    EXPECT_EQ(sink.log, (Log{"0-100", "200-500", "cut@250", "350-450", "550-650"}));
}

TEST_P(SounderTest, FlushAfterTheCodeEndedCutsNothing) {
    play(7, 0);
    sounder.flush();
    play(7, 400);
    EXPECT_EQ(sink.log, (Log{"0-100", "200-300", "400-500", "600-700"}));
}

TEST_P(SounderTest, TypedCodeThatWouldWaitTooLongIsDropped) {
    play(0x40, 0);  // six dashes: 0-2300 with their gaps
    const size_t before = sink.log.size();
    play(0x40, 0);  // would begin at 2600 ms
    EXPECT_EQ(sink.log.size(), before);
}

TEST_P(SounderTest, FeedbackToneWaitsHoweverLong) {
    sounder.open();
    play(0x40, 0);
    play(2, 0);  // T waits behind the six dashes: 2600-2900
    sounder.close();
    EXPECT_EQ(sink.log.back(), "2600-2900");
}

TEST_P(SounderTest, FlushNeverCutsAFeedbackTone) {
    sounder.open();
    play(6, 0);  // A: 0-100, 200-500
    sounder.close();
    play(7, 50);  // typed I waits: 800-900, 1000-1100
    sounder.flush();
    play(2, 150);  // typed T drops the waiting I, not the A
    EXPECT_EQ(sink.log, (Log{"0-100", "200-500", "800-900", "1000-1100", "cut@500", "800-1100"}));
}

TEST_P(SounderTest, QueueIsBoundedByCountDroppingTypedCodesFirst) {
    // At 60 wpm a T is 60 ms, and a T waiting behind another begins 120 ms after it.
    auto t = [&](keyer::Micros at_ms) { sounder.play(2, 250, 60, at(at_ms)); };
    sounder.open();
    for (size_t i = 0; i + 1 < keyer::Sounder::MAX_CODES; ++i) t(0);  // 0-60 ... 720-780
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

TEST_P(SounderTest, KeyingCutsACodeAtOnce) {
    play(115, 0);
    sounder.keyed(250, at(120), at(220), at(120));
    ASSERT_GE(sink.log.size(), 2u);
    EXPECT_EQ(sink.log[sink.log.size() - 2], "cut@120");
    EXPECT_EQ(sink.log.back(), "120-220");
}

TEST_P(SounderTest, HeldSwitchSoundsUntilItsRelease) {
    sounder.held(250, at(10), at(12));
    sounder.release(at(180), at(185));
    sounder.release(at(300), at(300));  // not held any more: nothing
    EXPECT_EQ(sink.log, (Log{"10-held", "cut@180"}));
}

TEST_P(SounderTest, CountsFeedbackTonesBetweenOpenAndClose) {
    play(6, 0);  // the test screen's: no feedback
    sounder.open();
    play(115, 0);
    sounder.close();
    EXPECT_EQ(sounder.feedback_count(), 1u);
    EXPECT_EQ(sounder.last_feedback(), keyer::Sounder::ERROR_TONE);
}

}  // namespace
