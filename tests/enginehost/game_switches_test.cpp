// The game port's switches with their real press and release times.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "enginehost/switches.h"

namespace {

using namespace enginetest;
using enginehost::LEFT_SWITCH;
using enginehost::RIGHT_SWITCH;

class GameSwitches : public EngineTest {
  protected:
    // Both times are points on the model's clock, not lengths: 100 and 430 make a hold of 330 ms.
    // The clock does not go back, so a time already past acts at the present moment.
    void hold(uint16_t sw, uint64_t from_ms, uint64_t to_ms) {
        pass_to_ms(from_ms);
        engine.switch_changed(sw, true, pc.now_ns());
        pass_to_ms(to_ms);
        engine.switch_changed(sw, false, pc.now_ns());
    }
};

TEST_F(GameSwitches, OneKeyModeTellsADotFromADashByTheHold) {
    // 12 wpm: a dot is 100 ms; held two dots or longer is a dash.
    const struct {
        const char* name;
        uint64_t held_ms;
        // A leading 1 marks the start, then each dot adds a 1 and each dash a 0: 0b11 is a dot,
        // 0b10 a dash, and 0 means nothing keyed.
        uint8_t element;
    } cases[] = {
        {"short tap", 20, 0b11}, {"one dot", 100, 0b11},     {"just under two dots", 199, 0b11},
        {"two dots", 200, 0b10}, {"a long hold", 900, 0b10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preset("interface", "1");
        preset("keys", "1");
        attach();
        // The cases share one engine and one clock, so each start is taken from the present time.
        const uint64_t start = pc.now_ns() / MS + 10;
        pass_to_ms(start);
        engine.switch_changed(LEFT_SWITCH, true, pc.now_ns());
        pass_ms(c.held_ms);
        EXPECT_EQ(engine.element(), 0) << "nothing before the release";
        EXPECT_TRUE(engine.keying_view().held);
        EXPECT_EQ(engine.next_deadline_ns(), UINT64_MAX) << "no letter is due while held";
        engine.switch_changed(LEFT_SWITCH, false, pc.now_ns());
        EXPECT_EQ(engine.element(), c.element);
        pass_ms(2000);  // the letter and its Auto-SPACE
        // Emptying the keyboard buffer keeps one case's letters from piling up under the next.
        take_typed();
    }
}

TEST_F(GameSwitches, ReleaseTimeFromThePastCounts) {
    preset("interface", "1");
    preset("keys", "1");
    attach();
    pass_to_ms(100);
    engine.switch_changed(RIGHT_SWITCH, true, 100 * MS);
    pass_to_ms(400);
    // Read 100 ms late: released at 250, held 150 ms, a dot.
    engine.switch_changed(RIGHT_SWITCH, false, 250 * MS);
    // Counted to the moment of the call, the hold would be 300 ms, a dash.
    EXPECT_EQ(engine.element(), 0b11);
}

TEST_F(GameSwitches, TwoKeyModeKeysOnThePress) {
    preset("interface", "1");
    preset("keys", "2");
    attach();
    // Both holds last 10 ms, so only the side can tell the dot from the dash.
    hold(LEFT_SWITCH, 10, 20);
    hold(RIGHT_SWITCH, 400, 410);
    EXPECT_EQ(engine.element(), 0b110);
    pass_to_ms(2000);
    // The low byte of a key word is its character; the high byte is the scan code.
    EXPECT_EQ(typed().front() & 0xFF, 'A');
}

TEST_F(GameSwitches, OnlyOnGame) {
    preset("interface", "2");  // COM1: [ and ] stand in, the game port does not
    preset("keys", "2");
    attach();
    hold(LEFT_SWITCH, 10, 20);
    EXPECT_EQ(engine.element(), 0);
    EXPECT_FALSE(engine.keying());
}

TEST_F(GameSwitches, HeldSwitchSoundsUntilReleased) {
    preset("interface", "1");
    preset("keys", "1");
    attach();
    hold(LEFT_SWITCH, 100, 430);
    // The sound lasts as long as the hold, not a dot's 100 ms.
    EXPECT_NEAR(static_cast<double>(engine.quiet_at_ns()), 430.0 * MS, 1.0 * MS);
}

}  // namespace
