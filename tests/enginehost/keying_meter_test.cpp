// The keying meter as a plain class, fed the keyer's reports, and as the engine's keyer
// feeds it on the game port.
#include "enginehost/keying_meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "keyer/morse.h"
#include "enginehost/switches.h"

namespace {

using enginehost::KeyingFigures;
using enginehost::KeyingKey;
using enginehost::KeyingMeter;
constexpr uint64_t MS = 1'000'000;

struct Timing {
    double dash = 3;  // in dots
    double inside = 1;
    double between = 3;
};

// Letters keyed with one key held for each element, as one-key mode with releases reports
// them; the engine decodes each letter. Returns the time after the last.
uint64_t key_held(KeyingMeter& m, const std::string& text, uint64_t dot_ms, uint64_t at_ms,
                  Timing t = {}) {
    for (char ch : text) {
        const uint8_t code = keyer::morse_for_char(static_cast<uint8_t>(ch));
        int top = 7;
        while ((code >> top & 1) == 0) --top;
        for (int bit = top - 1; bit >= 0; --bit) {
            const bool dot = code >> bit & 1;
            const auto hold =
                static_cast<uint64_t>((dot ? 1 : t.dash) * static_cast<double>(dot_ms));
            m.pressed(at_ms * MS, KeyingKey::single);
            m.released((at_ms + hold) * MS, KeyingKey::single);
            m.keyed(at_ms * MS, (at_ms + hold) * MS, dot, true);
            at_ms += hold;
            const double gap = bit == 0 ? t.between : t.inside;
            if (bit == 0) m.decoded(at_ms * MS + 1, static_cast<uint8_t>(ch));
            at_ms += static_cast<uint64_t>(gap * static_cast<double>(dot_ms));
        }
    }
    return at_ms;
}

TEST(KeyingMeterFigures, HoldTimesGiveTheLengthsAndTheGapsRunFromTheRelease) {
    KeyingMeter m;
    key_held(m, "PARIS", 100, 1000);
    const KeyingFigures f = m.figures();
    EXPECT_EQ(f.elements, 14);
    EXPECT_TRUE(f.held);
    EXPECT_NEAR(f.wpm, 12.0, 0.01);
    EXPECT_NEAR(f.dot_ms, 100, 0.01);
    EXPECT_NEAR(f.dash_ms, 300, 0.01);
    EXPECT_NEAR(f.inside_ms, 100, 0.01);
    EXPECT_NEAR(f.between_ms, 300, 0.01);
    EXPECT_EQ(f.words_ms, -1);
    ASSERT_EQ(f.advice, KeyingFigures::Advice::suggested);
    EXPECT_EQ(f.suggested_wpm, 12);
    EXPECT_EQ(f.letter_half_dots, 4);  // halfway between one dot and three
    EXPECT_EQ(f.space_half_dots, 12);  // no word yet: twice the longest gap between letters
    EXPECT_EQ(f.miss, KeyingFigures::Miss::none);
    EXPECT_EQ(f.letters, "PARIS");
}

TEST(KeyingMeterFigures, SuggestionsSitBetweenThePersonsOwnGaps) {
    struct Case {
        const char* name;
        Timing timing;
        uint16_t wpm;
        uint16_t letter_half_dots;
    };
    // Halfway between the gaps, in half dots of the speed suggested. Dashes of two dots key
    // PARIS in 1800 ms where 22 dots of 12 WPM take 2200: 15 WPM, a dot of 80 ms.
    const Case cases[] = {
        {"long gaps inside letters", {3, 2, 6}, 12, 8},
        {"long gaps between letters", {3, 1, 9}, 12, 10},
        {"short dashes", {2, 1, 4}, 15, 6},
    };
    for (const Case& c : cases) {
        KeyingMeter m;
        key_held(m, "PARIS", 100, 1000, c.timing);
        const KeyingFigures f = m.figures();
        ASSERT_EQ(f.advice, KeyingFigures::Advice::suggested) << c.name;
        EXPECT_EQ(f.suggested_wpm, c.wpm) << c.name;
        EXPECT_EQ(f.letter_half_dots, c.letter_half_dots) << c.name;
        EXPECT_NEAR(f.dash_ms / f.dot_ms, c.timing.dash, 0.01) << c.name;
    }
}

TEST(KeyingMeterFigures, GapsTooCloseOrTooFewGiveNoSuggestion) {
    KeyingMeter few;
    key_held(few, "E", 100, 0);
    EXPECT_EQ(few.figures().advice, KeyingFigures::Advice::keep_keying);
    // Inside and between letters alike: whatever parts them leaves no letters.
    KeyingMeter alike;
    key_held(alike, "PARIS", 100, 0, {3, 2, 2.4});
    const KeyingFigures f = alike.figures();
    EXPECT_EQ(f.advice, KeyingFigures::Advice::too_close);
    EXPECT_EQ(f.inside_ms, -1);
    EXPECT_EQ(f.between_ms, -1);
}

TEST(KeyingMeterFigures, APauseStartsTheMeasurementAfresh) {
    KeyingMeter m;
    const uint64_t end = key_held(m, "PARIS", 60, 0);  // 20 WPM
    key_held(m, "AN", 150, end + 10'000);              // 8 WPM after ten seconds
    const KeyingFigures f = m.figures();
    EXPECT_EQ(f.elements, 4);
    EXPECT_NEAR(f.wpm, 8.0, 0.01);
    EXPECT_EQ(f.letters, "AN");
}

TEST(KeyingMeterFigures, TheWindowHoldsTheLastElements) {
    KeyingMeter m;
    key_held(m, "PARISPARIS", 100, 0);  // 28 elements: the first letters are let go
    const KeyingFigures f = m.figures();
    EXPECT_EQ(f.elements, static_cast<int>(KeyingMeter::WINDOW));
    EXPECT_EQ(f.letters, "RISPARIS");
    EXPECT_EQ(f.advice, KeyingFigures::Advice::suggested);
}

TEST(KeyingMeterFigures, SplitAndJoinedLettersAreNamed) {
    struct Case {
        const char* name;
        bool decoded_after[4];  // the engine decoded a letter before the next press
        KeyingFigures::Miss miss;
    };
    // "AN" keyed as .- -. at 12 WPM, the letters three dots apart.
    const Case cases[] = {
        {"as keyed", {false, true, false, true}, KeyingFigures::Miss::none},
        {"A split", {true, true, false, true}, KeyingFigures::Miss::split},
        {"A and N joined", {false, false, false, true}, KeyingFigures::Miss::joined},
    };
    const bool dots[] = {true, false, false, true};
    const uint64_t presses[] = {0, 200, 800, 1200};
    for (const Case& c : cases) {
        KeyingMeter m;
        for (int i = 0; i < 4; ++i) {
            const uint64_t end = presses[i] + (dots[i] ? 100 : 300);
            m.pressed(presses[i] * MS, KeyingKey::single);
            m.released(end * MS, KeyingKey::single);
            m.keyed(presses[i] * MS, end * MS, dots[i], true);
            if (c.decoded_after[i]) m.decoded((end + 1) * MS, 'X');
        }
        const KeyingFigures f = m.figures();
        EXPECT_EQ(f.advice, KeyingFigures::Advice::suggested) << c.name;
        EXPECT_EQ(f.miss, c.miss) << c.name;
    }
}

// The one key without releases: a second press inside the first one's window makes the
// element that press began, a dash sounding from the second.
TEST(KeyingMeterFigures, OneKeysSecondPressBelongsToTheElementOfTheFirst) {
    KeyingMeter m;
    m.pressed(0, KeyingKey::single);
    m.pressed(150 * MS, KeyingKey::single);
    m.keyed(150 * MS, 450 * MS, false, false);
    ASSERT_EQ(m.elements().size(), 1u);
    EXPECT_FALSE(m.elements()[0].dot);
    EXPECT_EQ(m.elements()[0].press_ns, 0u);
    EXPECT_TRUE(m.elements()[0].one_key);
    m.dropped();
    EXPECT_TRUE(m.elements().empty());
}

constexpr uint16_t DOT_KEY = 0x273B;   // ;
constexpr uint16_t DASH_KEY = 0x2827;  // '

// At `at_ms`, the key goes down (true) or up (false).
struct Stroke {
    uint64_t at_ms;
    uint16_t key;
    bool down;
};

// The engine keyed through its keyboard hook, with ; and ' its keys.
class MeterEngineTest : public enginetest::EngineTest {
  protected:
    using Kind = pcmodel::KeyStroke::Kind;
    void attach_with_keys() {
        attach();
        const uint16_t map[] = {0x0027, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020};
        for (int i = 0; i < 6; ++i) put_word(enginetest::BUF + 2 * i, map[i]);
        call(ENG_SET_KEYMAP, enginetest::BUF);
    }
    // The strokes after a pause (so they are measured afresh), then time for every letter;
    // with `releases` each press says its release follows. The figures at the end.
    KeyingFigures key(const std::vector<Stroke>& strokes, bool releases) {
        const uint64_t start = pc.now_ns() / MS + 5000;
        for (const Stroke& s : strokes) {
            pass_to_ms(start + s.at_ms);
            pc.key_stroke({s.key, s.down ? Kind::press : Kind::release, pc.now_ns(), releases});
        }
        pass_to_ms(start + strokes.back().at_ms + 3000);
        take_typed();
        return engine.keying_figures();
    }
};

// The engine's keyer on the game port, one switch held for each element: its reports carry
// the hold times.

TEST_F(MeterEngineTest, TheKeyerReportsGamePortHoldsToTheMeter) {
    preset("interface", "1");
    preset("keys", "1");
    attach();
    uint64_t t = pc.now_ns() / MS + 10;
    // "AN" at 12 WPM, each gap after its release.
    const uint64_t holds[] = {100, 300, 300, 100};
    const uint64_t gaps[] = {100, 400, 100, 1000};
    for (int i = 0; i < 4; ++i) {
        pass_to_ms(t);
        engine.switch_changed(enginehost::LEFT_SWITCH, true, t * MS);
        t += holds[i];
        pass_to_ms(t);
        engine.switch_changed(enginehost::LEFT_SWITCH, false, t * MS);
        t += gaps[i];
    }
    pass_to_ms(t);
    const KeyingFigures f = engine.keying_figures();
    EXPECT_TRUE(f.held);
    EXPECT_EQ(f.elements, 4);
    EXPECT_NEAR(f.dot_ms, 100, 1);
    EXPECT_NEAR(f.dash_ms, 300, 1);
    EXPECT_EQ(f.letters, "AN ");
}

}  // namespace

// The keyboard's keying modes, "AN" keyed at 12 WPM: hold times reach the meter where the
// user times the element, press-to-press intervals where the engine does.
TEST_F(MeterEngineTest, EachKeyboardModeReportsItsElements) {
    const struct {
        const char* name;
        uint16_t keys, pacing;
        bool releases;
        std::vector<Stroke> strokes;
        bool held;
    } cases[] = {
        {"presses alone",
         2,
         1,
         false,
         {{0, DOT_KEY, true}, {200, DASH_KEY, true}, {800, DASH_KEY, true}, {1200, DOT_KEY, true}},
         false},
        {"one key by hold time",
         1,
         1,
         true,
         {{0, DOT_KEY, true},
          {100, DOT_KEY, false},
          {200, DOT_KEY, true},
          {500, DOT_KEY, false},
          {800, DOT_KEY, true},
          {1100, DOT_KEY, false},
          {1200, DOT_KEY, true},
          {1300, DOT_KEY, false}},
         true},
        {"Iambic taps",
         2,
         1,
         true,
         {{0, DOT_KEY, true},
          {50, DOT_KEY, false},
          {200, DASH_KEY, true},
          {250, DASH_KEY, false},
          {800, DASH_KEY, true},
          {850, DASH_KEY, false},
          {1200, DOT_KEY, true},
          {1250, DOT_KEY, false}},
         false},
    };
    attach_with_keys();
    for (const auto& c : cases) {
        call(ENG_SET_SWITCHES, 0, c.keys, c.pacing);
        const KeyingFigures f = key(c.strokes, c.releases);
        EXPECT_EQ(f.elements, 4) << c.name;
        EXPECT_EQ(f.held, c.held) << c.name;
        EXPECT_NEAR(f.wpm, 12, 1.2) << c.name;
        EXPECT_EQ(f.letters, "AN ") << c.name;
        EXPECT_EQ(f.advice, KeyingFigures::Advice::suggested) << c.name;
    }
}

// Where the engine times the elements (Iambic, presses alone) the meter reads its lengths,
// whatever the presses' own rhythm, and the user's timing from the gaps.
TEST_F(MeterEngineTest, WhereTheEngineTimesTheElementsTheLengthsAreItsOwn) {
    // PARIS at 12 WPM as strokes: each element's key tapped for 30 ms, `before` ms before
    // the engine could start it (a memory tap while the element before sounds), the letters
    // `letter_gap` ms after the last element's end.
    const auto paris = [](uint64_t before, uint64_t letter_gap, bool releases) {
        std::vector<Stroke> out;
        uint64_t free = 0;  // when the engine may start the next element
        for (const char* letter : {".--.", ".-", ".-.", "..", "..."}) {
            for (const char* e = letter; *e != 0; ++e) {
                const uint64_t at = free > before ? free - before : 0;
                const uint16_t key = *e == '.' ? DOT_KEY : DASH_KEY;
                out.push_back({at, key, true});
                if (releases) out.push_back({at + 30, key, false});
                free = std::max(free, at) + (*e == '.' ? 100 : 300) + 100;
            }
            free += letter_gap + (letter_gap > 0 ? 0 : 200);
        }
        return out;
    };
    const struct {
        const char* name;
        bool releases;
        std::vector<Stroke> strokes;
        const char* letters;
    } cases[] = {
        {"presses alone, 100 ms apart inside letters", false, paris(100, 450, false), "PARIS "},
        {"a squeezed C",
         true,
         {{0, DASH_KEY, true},
          {20, DOT_KEY, true},
          {1050, DOT_KEY, false},
          {1050, DASH_KEY, false}},
         "C "},
        {"PARIS with memory taps", true, paris(50, 300, true), "PARIS "},
    };
    attach_with_keys();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyingFigures f = key(c.strokes, c.releases);
        EXPECT_EQ(f.letters, c.letters);
        EXPECT_NEAR(f.wpm, 12, 0.1);
        EXPECT_NEAR(f.dot_ms, 100, 0.1);
        EXPECT_NEAR(f.dash_ms, 300, 0.1);
        EXPECT_EQ(f.keyed, c.releases);
        if (std::string(c.letters).size() > 2) {
            EXPECT_EQ(f.advice, KeyingFigures::Advice::suggested);
        }
    }
}
