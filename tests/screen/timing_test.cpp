/*
 * Checks the delay calibration and the keyboard-aware pause against the model's own clock, so no
 * real time is involved. calibrate_delay leaves loops_per_ms in `screen` and pause_ms relies on
 * it, so tests calibrate or set it first. Host callbacks type or take keys while a pause is
 * running.
 */
#include "screen/timing.h"

#include <gtest/gtest.h>

#include "pcmodel/pc.h"
#include "screen/keyboard.h"
#include "screen/screen_state.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;

// Model time is counted in nanoseconds.
constexpr uint64_t MS = 1'000'000;

class Timing : public ::testing::Test {
  protected:
    void SetUp() override {
        pc.activate();
        init_display();
        pc.set_host(&host);
    }
    // `host` is declared after `pc` and so is destroyed first; detaching it keeps the Pc from
    // holding a dangling pointer.
    void TearDown() override { pc.set_host(nullptr); }
    Pc pc{Profile::vga};
    support::LambdaHost host;
};

TEST_F(Timing, CalibrationGivesAboutAThousandPassesPerMillisecond) {
    calibrate_delay();
    EXPECT_EQ(screen.loops_per_ms, 1000);
    EXPECT_TRUE(pc.interrupts_enabled());
}

TEST_F(Timing, APauseUnitLastsAMillisecondOfModelTime) {
    calibrate_delay();
    const uint64_t start = pc.now_ns();
    EXPECT_EQ(pause_ms(200), 0);
    const uint64_t elapsed = pc.now_ns() - start;
    EXPECT_GT(elapsed, 198 * MS);
    EXPECT_LT(elapsed, 202 * MS);
}

TEST_F(Timing, ATimerThatNeverTicksGivesTheLargestUnit) {
    // Puts the tick count back to 0 at each tick, so calibration sees no change and has to give up
    // by itself.
    pc.add_tick_hook(
        [this] { pc.memory().write16(bios_data::segment, bios_data::timer_ticks, 0); });
    const uint64_t start = pc.now_ns();
    calibrate_delay();
    // The largest 16-bit pass count, 65535, gives 655350 / 549 = 1193 after truncation.
    EXPECT_EQ(screen.loops_per_ms, 1193);
    // Four batches of 65536 polls, then it gives up.
    EXPECT_LT(pc.now_ns() - start, 4 * 65536 * 2000ull);
}

// The product needs more than 16 bits: 6554 * 10 is 65540, which would wrap to 4 and give 0
// instead of 119.
TEST(LoopsPerMs, IsTheTickCountTimesTenOver549Truncated) {
    const struct {
        uint16_t passes_per_tick;
        uint16_t loops_per_ms;
    } cases[] = {{549, 10}, {548, 9},      {603, 10},   {604, 11},   {0, 0},       {54, 0},
                 {55, 1},   {54925, 1000}, {6554, 119}, {6600, 120}, {65535, 1193}};
    for (const auto& c : cases) {
        EXPECT_EQ(loops_per_ms_for(c.passes_per_tick), c.loops_per_ms)
            << c.passes_per_tick << " passes per tick";
    }
}

TEST_F(Timing, PauseOfZeroReturnsAtOnce) {
    screen.loops_per_ms = 1000;
    // The waiting key must make no difference: zero units leave no time spent and nothing
    // remaining.
    pc.push_key(0x1E61);
    const uint64_t start = pc.now_ns();
    EXPECT_EQ(pause_ms(0), 0);
    EXPECT_EQ(pc.now_ns(), start);
}

TEST_F(Timing, APauseStartedWithAKeyWaitingEndsAfterOneUnit) {
    calibrate_delay();
    pc.push_key(0x1E61);
    const uint64_t start = pc.now_ns();
    // The result is the number of units not waited for, here 200 - 1.
    EXPECT_EQ(pause_ms(200), 199);
    const uint64_t elapsed = pc.now_ns() - start;
    EXPECT_GT(elapsed, MS * 9 / 10);
    EXPECT_LT(elapsed, MS * 11 / 10);
    EXPECT_FALSE(pc.keyboard_empty());  // the pause takes no key
}

TEST_F(Timing, KeysTypedDuringAPauseDoNotEndIt) {
    calibrate_delay();
    const uint64_t start = pc.now_ns();
    int typed = 0;
    // Times count from the start of the pause, because calibration has already used up model time.
    // `typed` makes sure that each key is typed once, although the callback runs many times.
    host.on_time = [&](Pc& p) {
        const uint64_t at = p.now_ns() - start;
        if ((at > 20 * MS && typed == 0) || (at > 120 * MS && typed == 1)) {
            p.type_key(0x1E61);
            ++typed;
        }
    };
    EXPECT_EQ(pause_ms(200), 0);
    EXPECT_EQ(typed, 2);
    EXPECT_GT(pc.now_ns() - start, 198 * MS);
}

TEST_F(Timing, APauseEndsAfterTheUnitInWhichAnotherReaderTakesAKey) {
    calibrate_delay();
    const uint64_t start = pc.now_ns();
    bool typed = false;
    bool taken = false;
    host.on_time = [&](Pc& p) {
        const uint64_t at = p.now_ns() - start;
        if (at > 20 * MS && !typed) {
            p.type_key(0x1E61);
            typed = true;
        }
        if (at > 60 * MS && !taken) {
            // A resident program reads the key: only the head moves.
            const uint16_t head = support::bios_word(p, bios_data::keyboard_head);
            // A buffer entry is one word, so moving the head by 2 takes the single key and leaves
            // the buffer empty.
            p.memory().write16(bios_data::segment, bios_data::keyboard_head,
                               static_cast<uint16_t>(head + 2));
            taken = true;
        }
    };
    const uint16_t left = pause_ms(200);
    // The key goes after about 60 of the 200 units, so about 140 remain; the range allows for the
    // unit in progress.
    EXPECT_GE(left, 138);
    EXPECT_LE(left, 140);
    const uint64_t elapsed = pc.now_ns() - start;
    EXPECT_GT(elapsed, 60 * MS);
    EXPECT_LT(elapsed, 63 * MS);
}

}  // namespace
