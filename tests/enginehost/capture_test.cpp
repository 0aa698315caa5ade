// Key capture: the next press on the interface, in KeyMap form, taken from the keyboard.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"

namespace {

using namespace enginetest;

class CaptureTest : public EngineTest {
  protected:
    // The front end types these keys when asked for input, the n-th no sooner than n * 100 ms
    // into model time.
    void type_later(std::vector<uint16_t> keys) {
        pending_ = std::move(keys);
        host.on_idle = [this](pcmodel::Pc& p) {
            if (next_ < pending_.size() && p.now_ns() >= (next_ + 1) * 100 * MS) {
                p.type_key(pending_[next_++]);
            }
        };
    }
    uint16_t capture_one(uint16_t key_word) {
        type_later({key_word});
        next_ = 0;
        return ax(ENG_CAPTURE_KEY);
    }

    std::vector<uint16_t> pending_;
    size_t next_ = 0;
};

TEST_F(CaptureTest, OnTheKeyboardAnswersTheMakeCodeOfTheKey) {
    attach();
    call(ENG_CAPTURE_BEGIN);
    struct Case {
        uint16_t key_word;
        uint16_t code;
    };
    const Case cases[] = {
        {0x273B, 0x0027},  // ;
        {0x273A, 0x0027},  // : is the same key
        {0x1E41, 0x001E},  // A
        {0x3600, 0x0036},  // right Shift, as a raw word
        {0x3B00, 0x003B},  // F1
        {0x5400, 0x003B},  // Shift-F1
        {0x6800, 0x003B},  // Alt-F1
        {0x8500, 0x0057},  // F11
        {0x8C00, 0x0058},  // Alt-F12
        {0x7800, 0x0002},  // Alt-1
        {0x4800, 0x0048},  // keypad Up
        {0x48E0, 0xE048},  // grey Up
        {0x8DE0, 0xE048},  // Ctrl-grey Up
        {0x9700, 0xE047},  // Alt-Home, grey keys only
        {0x1C0D, 0x001C},  // Enter
        {0x011B, 0x0001},  // Esc
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capture_one(c.key_word), c.code) << support::hex4(c.key_word);
        EXPECT_TRUE(typed().empty()) << "the key reached setup: " << support::hex4(c.key_word);
    }
}

TEST_F(CaptureTest, OnASwitchInterfaceAnswersTheSwitchAndLetsOtherKeysThrough) {
    attach();
    call(ENG_SET_SWITCHES, 1, 2, 1);  // GAME
    call(ENG_CAPTURE_BEGIN);
    EXPECT_EQ(capture_one(0x1A5B), 0x10);  // [ left
    EXPECT_EQ(capture_one(0x1B5D), 0x20);  // ] right
    EXPECT_EQ(capture_one(0x1A7B), 0x10);  // { is the same switch
    type_later({0x1E61, 0x273B, 0x1B5D});
    next_ = 0;
    EXPECT_EQ(ax(ENG_CAPTURE_KEY), 0x20);
    EXPECT_EQ(typed(), (std::vector<uint16_t>{0x1E61, 0x273B}));
}

TEST_F(CaptureTest, AnswersZeroWhenNothingComesWithinTenSeconds) {
    attach();
    call(ENG_CAPTURE_BEGIN);
    const uint64_t start = pc.now_ns();
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0u);
    EXPECT_GE(pc.now_ns() - start, 10'000 * MS);
    EXPECT_LT(pc.now_ns() - start, 10'100 * MS);
    // A key on the keyboard is no switch: on a switch interface the wait runs out as well.
    call(ENG_SET_SWITCHES, 6, 2, 1);
    type_later({0x1E61});
    next_ = 0;
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0u);
    EXPECT_EQ(typed(), std::vector<uint16_t>{0x1E61});
}

TEST_F(CaptureTest, OutsideCaptureAnswersZeroAtOnce) {
    attach();
    const uint64_t start = pc.now_ns();
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0u);
    call(ENG_CAPTURE_BEGIN);
    call(ENG_CAPTURE_END);
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0u);
    EXPECT_LT(pc.now_ns() - start, 1 * MS);
}

TEST_F(CaptureTest, ADeliveredAnswerIsTakenAsThePress) {
    attach();
    engine.deliver_capture(0x30);  // before the capture: it waits for it
    call(ENG_CAPTURE_BEGIN);
    const uint64_t start = pc.now_ns();
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0x30u);
    EXPECT_LT(pc.now_ns() - start, 1 * MS);
    host.on_idle = [this](pcmodel::Pc& p) {
        EXPECT_TRUE(engine.awaiting_capture());
        if (p.now_ns() >= 2'000 * MS) engine.deliver_capture(0xE01D);
    };
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0xE01Du);
    EXPECT_FALSE(engine.awaiting_capture());
    EXPECT_TRUE(engine.capturing());
}

TEST_F(CaptureTest, EndsItsWaitWhenTheFrontEndStops) {
    attach();
    call(ENG_CAPTURE_BEGIN);
    host.on_idle = [](pcmodel::Pc& p) {
        if (p.now_ns() >= 500 * MS) p.request_stop();
    };
    EXPECT_EQ(call(ENG_CAPTURE_KEY), 0u);
    EXPECT_LT(pc.now_ns(), 600 * MS);
}

TEST_F(CaptureTest, TheKeyingKeysAreCapturedNotKeyed) {
    attach();
    call(ENG_CAPTURE_BEGIN);
    EXPECT_EQ(capture_one(0x273B), 0x27);  // the dot key
    pass_ms(2000);
    EXPECT_EQ(engine.element(), 0);
    EXPECT_TRUE(typed().empty());
    // Between captures the keys go to setup, which flushes them.
    pc.type_key(0x273B);
    EXPECT_EQ(typed(), std::vector<uint16_t>{0x273B});
}

}  // namespace
