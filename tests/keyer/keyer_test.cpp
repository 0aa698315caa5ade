// The keyer on a host of the test's own, with the clock started anywhere: just before its
// 32-bit wrap too, which a resident engine reaches every 71 minutes.
#include "keyer/keyer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyer/sounder.h"

namespace {

constexpr keyer::Micros MS = 1'000;
constexpr uint16_t SEGMENT = 0x0A00;
constexpr uint16_t ELEMENT = 0x0008;

struct TestHost : keyer::Host {
    keyer::Micros now() override { return clock; }
    uint8_t peek(uint16_t, uint16_t offset) override { return offset == ELEMENT ? element : 0; }
    void poke(uint16_t, uint16_t offset, uint8_t value) override {
        if (offset == ELEMENT) element = value;
    }
    void type_key(uint16_t key_word) override { typed += static_cast<char>(key_word & 0xFF); }
    void tone(keyer::Micros, keyer::Micros start, keyer::Micros end, uint16_t) override {
        tones.push_back({(start - origin) / MS, (end - origin) / MS});
    }
    keyer::Micros origin = 0;
    keyer::Micros clock = 0;
    uint8_t element = 0;
    std::string typed;
    std::vector<std::pair<keyer::Micros, keyer::Micros>> tones;
};

class KeyerClock : public ::testing::TestWithParam<keyer::Micros> {
  protected:
    void SetUp() override { host.origin = host.clock = GetParam(); }
    // Time passes a millisecond at a time, the keyer ticked on each, as a timer would.
    void pass_to_ms(keyer::Micros at_ms) {
        while (host.clock - host.origin < at_ms * MS) {
            host.clock += MS;
            k.tick();
        }
    }
    void stroke(keyer::Micros at_ms, uint16_t code, bool down) {
        pass_to_ms(at_ms);
        k.key_stroke(code, down ? keyer::Stroke::press : keyer::Stroke::release, true, host.clock);
    }
    TestHost host;
    keyer::Settings settings;  // 12 wpm: a dot is 100 ms; Iambic on ; and '
    keyer::Sounder sounder{host};
    keyer::Keyer k{host, sounder, settings, SEGMENT, ELEMENT};
};

INSTANTIATE_TEST_SUITE_P(Start, KeyerClock,
                         ::testing::Values(keyer::Micros{0}, keyer::Micros{0xFFFFFFFF - 700 * MS}));

TEST_P(KeyerClock, IambicKeysAcrossTheWrapAsAnywhere) {
    constexpr uint16_t DOT = 0x27, DASH = 0x28;
    // A: a dot tapped, the dash held into its element; then N after a letter's pause.
    stroke(0, DOT, true);
    stroke(50, DOT, false);
    stroke(150, DASH, true);
    stroke(450, DASH, false);
    stroke(1000, DASH, true);
    stroke(1250, DASH, false);
    stroke(1350, DOT, true);
    stroke(1400, DOT, false);
    pass_to_ms(3000);
    EXPECT_EQ(host.typed, "AN ");
    using Tones = std::vector<std::pair<keyer::Micros, keyer::Micros>>;
    EXPECT_EQ(host.tones, (Tones{{0, 100}, {200, 500}, {1000, 1300}, {1400, 1500}}));
    keyer::Micros due = 0;
    EXPECT_FALSE(k.next_due(due)) << "nothing left to do";
    EXPECT_EQ(host.element, 0);
}

TEST_P(KeyerClock, ThePendingWindowOfTheOneKeyClosesAcrossTheWrap) {
    settings.key_count = 1;
    settings.key_map[0] = 0x27;
    pass_to_ms(400);  // the wrap of the second start falls inside the window
    k.key_stroke(0x27, keyer::Stroke::press, false, host.clock);
    keyer::Micros due = 0;
    ASSERT_TRUE(k.next_due(due));
    EXPECT_EQ(due - host.origin, 700 * MS);
    pass_to_ms(2000);
    EXPECT_EQ(host.typed, "E ");
    using Tones = std::vector<std::pair<keyer::Micros, keyer::Micros>>;
    EXPECT_EQ(host.tones, (Tones{{700, 800}}));
}

// Presses alone, five in quick succession: two a dash, two more a dash that waits its turn, and
// a lone one whose window closes while that dash still waits: its dot waits behind it.
TEST_P(KeyerClock, ALoneDotOfTheOneKeyWaitsForTheElementsQueuedBeforeIt) {
    settings.key_count = 1;
    settings.key_map[0] = 0x27;
    for (keyer::Micros at_ms = 0; at_ms <= 40; at_ms += 10) {
        pass_to_ms(at_ms);
        k.key_stroke(0x27, keyer::Stroke::press, false, host.clock);
    }
    pass_to_ms(2000);
    EXPECT_EQ(host.typed, "G ");
    using Tones = std::vector<std::pair<keyer::Micros, keyer::Micros>>;
    EXPECT_EQ(host.tones, (Tones{{10, 310}, {410, 710}, {810, 910}}));
}

TEST_P(KeyerClock, TheLastCharactersTypedAreKeptOldestFirst) {
    settings.space_timeout_half_dots = 0;
    const char letters[] = "ETETETETETETETETETETETETETET";  // more than are kept
    keyer::Micros t = 0;
    for (const char* ch = letters; *ch != 0; ++ch) {
        stroke(t, *ch == 'E' ? 0x27 : 0x28, true);
        stroke(t + 10, *ch == 'E' ? 0x27 : 0x28, false);
        t += 1000;
    }
    pass_to_ms(t + 1000);
    std::string kept;
    for (uint8_t i = 0; i < k.recent_length(); ++i) kept += k.recent(i);
    EXPECT_EQ(kept, std::string(letters).substr(sizeof letters - 1 - keyer::Keyer::RECENT));
}

}  // namespace
