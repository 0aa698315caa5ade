// The engine on a host of the test's own, as both homes run it: operations by their codes,
// time passing by the timer's tick.
#include "keyer/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/operations.h"

namespace {

constexpr keyer::Micros MS = 1'000;
constexpr keyer::Micros SECOND = 1'000 * MS;
constexpr uint16_t SEGMENT = 0x0A00;
constexpr uint16_t ELEMENT = 0x0008;
constexpr uint16_t SETUP_DS = 0x2000;

struct TestHost : keyer::Host {
    keyer::Micros now() override { return clock; }
    void poke(uint16_t segment, uint16_t offset, uint8_t) override {
        pokes.push_back(uint32_t{segment} << 16 | offset);
    }
    void tone(keyer::Micros, keyer::Micros start, keyer::Micros, uint16_t) override {
        starts.push_back(start);
    }
    keyer::Micros clock = 0;
    std::vector<uint32_t> pokes;
    std::vector<keyer::Micros> starts;
};

// The clock may start anywhere, just before its wrap too.
class EngineClock : public ::testing::TestWithParam<keyer::Micros> {};

INSTANTIATE_TEST_SUITE_P(Start, EngineClock,
                         ::testing::Values(keyer::Micros{0}, keyer::Micros{0xFFFFFFFF - 700 * MS}));

// A code that sounded long ago is forgotten, however long the silence after it: past half the
// clock's range its end would read as ahead, and a new code would queue behind it.
TEST_P(EngineClock, AFeedbackToneAfterALongSilenceSoundsAtOnce) {
    for (const keyer::Micros silence : {1800 * SECOND, 2400 * SECOND, 4000 * SECOND}) {
        SCOPED_TRACE(::testing::Message() << silence / SECOND << " s of silence");
        TestHost host;
        host.clock = GetParam();
        keyer::Settings settings;  // 12 wpm: the ok tone's two dots last 300 ms
        keyer::Engine engine{host, settings, SEGMENT, ELEMENT};
        auto ok_tone = [&] {
            engine.operate(ENG_SOUND_OPEN, 0, 0, 0);
            engine.operate(ENG_PLAY_CODE, keyer::Sounder::OK_TONE, 0, 0);
            engine.operate(ENG_SOUND_CLOSE, 0, 0, 0);
        };
        ok_tone();
        // Time passes by ticks of 10 ms, as a timer's would come.
        for (keyer::Micros passed = 0; passed < silence; passed += 10 * MS) {
            host.clock += 10 * MS;
            engine.tick();
        }
        host.starts.clear();
        ok_tone();
        ASSERT_FALSE(host.starts.empty());
        EXPECT_EQ(host.starts.front() - GetParam(), silence);
    }
}

// Codes no operation has, those whose low byte is a known code's and the byte the table of
// word settings once marked "no set" with among them: each answers 0 and changes nothing.
TEST(Engine, AnUnknownOperationAnswersZeroAndChangesNothing) {
    TestHost host;
    keyer::Settings settings;
    keyer::Engine engine{host, settings, SEGMENT, ELEMENT};
    engine.operate(ENG_ATTACH, SETUP_DS, 0, 0);
    const keyer::Settings before = settings;
    for (const uint16_t code : {0x0006, 0x00FF, 0x01FF, 0x0123, 0x0131, 0x0048, 0xFFFF}) {
        for (const uint16_t word : {0x0000, 0x0001, 0x0014}) {
            SCOPED_TRACE(::testing::Message() << std::hex << "code " << code << " word " << word);
            const keyer::Answer answer = engine.operate(code, word, word, word);
            EXPECT_EQ(answer.ax, 0u);
            EXPECT_EQ(answer.dx, 0u);
            EXPECT_TRUE(settings == before);
            EXPECT_TRUE(host.pokes.empty());
        }
    }
}

}  // namespace
