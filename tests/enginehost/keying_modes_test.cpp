// The keying modes with real press and release times: one key by hold time, Iambic, Bug, and
// the press-only fallback. What sounds is what is decoded: one tone per element.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "enginehost/tone_sink.h"

namespace {

using namespace enginetest;
using Kind = pcmodel::KeyStroke::Kind;

constexpr uint16_t DOT_KEY = 0x273B;   // ;
constexpr uint16_t DASH_KEY = 0x2827;  // '

struct Tone {
    uint64_t start_ms;
    uint64_t end_ms;
    bool operator==(const Tone&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tone& t) {
    return os << '[' << t.start_ms << ',' << t.end_ms << ']';
}

// The tones as a sink hears them, cuts applied, in whole milliseconds.
class ToneLog : public enginehost::ToneSink {
  public:
    void tone(uint64_t, uint64_t start_ns, uint64_t end_ns, uint16_t) override {
        tones_.push_back({start_ns, end_ns});
    }
    void cut(uint64_t, uint64_t at_ns) override {
        for (auto& t : tones_) {
            if (t.second > at_ns) t.second = std::max(t.first, at_ns);
        }
    }
    std::vector<Tone> heard() const {
        std::vector<Tone> out;
        for (const auto& [start, end] : tones_) {
            if (end > start) out.push_back({start / MS, end / MS});
        }
        return out;
    }

  private:
    std::vector<std::pair<uint64_t, uint64_t>> tones_;
};

// A stroke: at `at_ms`, the key goes down (true) or up (false).
struct Stroke {
    uint64_t at_ms;
    uint16_t key;
    bool down;
};

class KeyingModes : public EngineTest {
  protected:
    // keys 1 or 2, pacing 1 (Iambic) or 0 (Bug); the one key is ';'. With `releases` the
    // keyboard reports them: each press says its release follows.
    void set_up(uint16_t keys, uint16_t pacing, bool releases = true) {
        releases_ = releases;
        if (!installed_) {
            engine.add_tone_sink(&log_);
            attach();
            const uint16_t map[] = {0x0027, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020};
            for (int i = 0; i < 6; ++i) put_word(BUF + 2 * i, map[i]);
            call(ENG_SET_KEYMAP, BUF);
            installed_ = true;
        }
        call(ENG_SET_SWITCHES, 0, keys, pacing);
        log_ = ToneLog{};
        start_ms_ = pc.now_ns() / MS + 1;
    }
    // Plays the strokes from start_ms_ on and lets time run to `until_ms` after the start.
    std::string key(const std::vector<Stroke>& strokes, uint64_t until_ms = 3000) {
        for (const Stroke& s : strokes) {
            pass_to_ms(start_ms_ + s.at_ms);
            pc.key_stroke({s.key, s.down ? Kind::press : Kind::release, pc.now_ns(), releases_});
        }
        pass_to_ms(start_ms_ + until_ms);
        std::string out;
        for (uint16_t k : take_typed()) out += static_cast<char>(k & 0xFF);
        return out;
    }
    // The tones heard, in milliseconds from the start.
    std::vector<Tone> tones() const {
        std::vector<Tone> out;
        for (Tone t : log_.heard()) out.push_back({t.start_ms - start_ms_, t.end_ms - start_ms_});
        return out;
    }
    ToneLog log_;
    uint64_t start_ms_ = 0;
    bool installed_ = false;
    bool releases_ = true;
};

// 12 wpm throughout: a dot is 100 ms, the letter timeout three dots.
TEST_F(KeyingModes, EachModeKeysAndSoundsAsItsPromptSays) {
    const struct {
        const char* name;
        uint16_t keys, pacing;
        std::vector<Stroke> strokes;
        const char* typed;
        std::vector<Tone> tones;
        const char* iambic = "A";
    } cases[] = {
        {"one key: a short hold is a dot, one of two dots or more a dash",
         1,
         1,
         {{0, DOT_KEY, true}, {80, DOT_KEY, false}, {180, DOT_KEY, true}, {430, DOT_KEY, false}},
         "A ",
         {{0, 80}, {180, 430}}},
        {"one key: just under two dots is still a dot",
         1,
         1,
         {{0, DOT_KEY, true}, {199, DOT_KEY, false}},
         "E ",
         {{0, 199}}},
        {"Iambic: a held dot key repeats dots at the speed",
         2,
         1,
         {{0, DOT_KEY, true}, {450, DOT_KEY, false}},
         "S ",
         {{0, 100}, {200, 300}, {400, 500}}},
        {"Iambic: a held dash key repeats dashes",
         2,
         1,
         {{0, DASH_KEY, true}, {850, DASH_KEY, false}},
         "O ",
         {{0, 300}, {400, 700}, {800, 1100}}},
        {"Iambic: both held alternate, starting with the first",
         2,
         1,
         {{0, DASH_KEY, true},
          {20, DOT_KEY, true},
          {1050, DOT_KEY, false},
          {1050, DASH_KEY, false}},
         "C ",
         {{0, 300}, {400, 500}, {600, 900}, {1000, 1100}}},
        {"Iambic: a key tapped while an element sounds is remembered and follows it",
         2,
         1,
         {{0, DASH_KEY, true}, {50, DASH_KEY, false}, {100, DOT_KEY, true}, {150, DOT_KEY, false}},
         "N ",
         {{0, 300}, {400, 500}}},
        {"Bug: a held dot key repeats dots",
         2,
         0,
         {{0, DOT_KEY, true}, {250, DOT_KEY, false}},
         "I ",
         {{0, 100}, {200, 300}}},
        {"Iambic A: a squeeze let go during the dash ends with the dash",
         2,
         1,
         {{0, DOT_KEY, true}, {20, DASH_KEY, true}, {450, DOT_KEY, false}, {450, DASH_KEY, false}},
         "A ",
         {{0, 100}, {200, 500}}},
        {"Iambic B: the same squeeze gets the dot latched at the dash's start",
         2,
         1,
         {{0, DOT_KEY, true}, {20, DASH_KEY, true}, {450, DOT_KEY, false}, {450, DASH_KEY, false}},
         "R ",
         {{0, 100}, {200, 500}, {600, 700}},
         "B"},
        {"Iambic B: a paddle let go before the element ends is not latched",
         2,
         1,
         {{0, DASH_KEY, true}, {250, DASH_KEY, false}},
         "T ",
         {{0, 300}},
         "B"},
        {"Bug: the dash key sounds as long as it is held, one dash",
         2,
         0,
         {{0, DASH_KEY, true}, {700, DASH_KEY, false}},
         "T ",
         {{0, 700}}},
        {"Bug: a dash tap sounds as short as it is and reads as a dot",
         2,
         0,
         {{0, DASH_KEY, true}, {30, DASH_KEY, false}},
         "E ",
         {{0, 30}}},
        {"Bug: two dash taps are two dots",
         2,
         0,
         {{0, DASH_KEY, true},
          {30, DASH_KEY, false},
          {200, DASH_KEY, true},
          {230, DASH_KEY, false}},
         "I ",
         {{0, 30}, {200, 230}}},
        {"Bug: a dash pressed while a dot sounds follows it a dot later, as long as held",
         2,
         0,
         {{0, DOT_KEY, true}, {50, DOT_KEY, false}, {60, DASH_KEY, true}, {500, DASH_KEY, false}},
         "A ",
         {{0, 100}, {200, 640}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preset("iambic", c.iambic);
        set_up(c.keys, c.pacing);
        EXPECT_EQ(key(c.strokes), c.typed);
        EXPECT_EQ(tones(), c.tones);
    }
}

TEST_F(KeyingModes, TheLetterTimeoutRunsFromTheEndOfTheLastElement) {
    // One key, held as a dash from 0 to 600: the letter comes three dots after the release.
    set_up(1, 1);
    pass_to_ms(start_ms_);
    pc.key_stroke({DOT_KEY, Kind::press, pc.now_ns(), true});
    pass_to_ms(start_ms_ + 600);
    EXPECT_EQ(engine.next_deadline_ns(), UINT64_MAX) << "nothing is due while the key is held";
    pc.key_stroke({DOT_KEY, Kind::release, pc.now_ns()});
    pass_to_ms(start_ms_ + 899);
    EXPECT_TRUE(typed().empty());
    pass_to_ms(start_ms_ + 901);
    ASSERT_EQ(typed().size(), 1u);
    EXPECT_EQ(typed()[0] & 0xFF, 'T');
}

TEST_F(KeyingModes, RepeatsOfAHeldKeyAreOneStrokeWhereReleasesCome) {
    set_up(1, 1, false);
    // A press that says no release follows is one element as a terminal's, whatever comes
    // after it.
    EXPECT_EQ(key({{0, DOT_KEY, true}, {50, DOT_KEY, false}}), "E ");
    set_up(1, 1);
    pass_to_ms(start_ms_);
    pc.key_stroke({DOT_KEY, Kind::press, pc.now_ns(), true});
    for (uint64_t t = 100; t < 500; t += 40) {
        pass_to_ms(start_ms_ + t);
        pc.key_stroke({DOT_KEY, Kind::repeat, pc.now_ns(), true});
    }
    EXPECT_EQ(key({{500, DOT_KEY, false}}), "T ");
    EXPECT_EQ(tones(), (std::vector<Tone>{{0, 500}}));
}

// A keying key let go while Shift, Ctrl or Alt is down is let go all the same: rolling from
// ';' into Shift+; for a colon ends the dot. The colon pressed afresh is setup's.
TEST_F(KeyingModes, AKeyReleasedWithAModifierDownEndsItsElement) {
    constexpr uint16_t COLON = 0x273A;    // Shift+;
    constexpr uint16_t ALT_DOT = 0x2700;  // Alt+;
    for (const uint16_t modified : {COLON, ALT_DOT}) {
        set_up(2, 1);
        EXPECT_EQ(key({{0, DOT_KEY, true}, {50, modified, false}}), "E ") << modified;
        EXPECT_EQ(tones(), (std::vector<Tone>{{0, 100}})) << modified;
    }
    set_up(2, 1);
    EXPECT_EQ(key({{0, COLON, true}, {50, COLON, false}}), ":");
    EXPECT_TRUE(tones().empty());
    // Without releases a ';' keyed leaves ':' at hand.
    set_up(2, 1, false);
    EXPECT_EQ(key({{0, DOT_KEY, true}, {1000, COLON, true}}), "E :");
    // A ';' whose release was lost, then Shift+; pressed: the dot ends there, the colon is
    // typed at once, the dot's letter after it, and nothing stays held to key on.
    set_up(2, 1);
    EXPECT_EQ(key({{0, DOT_KEY, true}, {50, COLON, true}}, 20'000), ":E ");
    EXPECT_EQ(tones(), (std::vector<Tone>{{0, 100}}));
}

// A terminal that sends presses alone: the one key's element is decided by a second press
// inside three dots, and sounds once decided, so what is heard is what is typed.
TEST_F(KeyingModes, OneKeyPressesAloneSoundWhatIsTyped) {
    const struct {
        const char* name;
        std::vector<uint64_t> presses_ms;
        const char* typed;
        std::vector<Tone> tones;
    } cases[] = {
        {"one press is a dot once its window closes", {0}, "E ", {{300, 400}}},
        {"a second press inside the window makes a dash from it", {0, 200}, "T ", {{200, 500}}},
        {"a third press waits for the dash and its gap",
         {0, 100, 200},
         "N ",
         {{100, 400}, {500, 600}}},
        {"a fourth press in that window makes it a dash, after the first",
         {0, 100, 300, 400},
         "M ",
         {{100, 400}, {500, 800}}},
        {"presses a window apart are dots of their own",
         {0, 400, 800},
         "S ",
         {{300, 400}, {700, 800}, {1100, 1200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_up(1, 1, false);
        std::vector<Stroke> strokes;
        for (uint64_t at : c.presses_ms) strokes.push_back({at, DOT_KEY, true});
        EXPECT_EQ(key(strokes), c.typed);
        EXPECT_EQ(tones(), c.tones);
    }
}

TEST_F(KeyingModes, PressesAloneKeyOneElementEachAsSeparateTones) {
    // A terminal without releases: with pacing off the dash pressed 20 ms after the dot still
    // sounds on its own, a dot after it.
    set_up(2, 0, false);
    const std::vector<Stroke> presses = {{0, DOT_KEY, true}, {20, DASH_KEY, true}};
    EXPECT_EQ(key(presses), "A ");
    EXPECT_EQ(tones(), (std::vector<Tone>{{0, 100}, {200, 500}}));
}

}  // namespace
