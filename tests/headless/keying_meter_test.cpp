// The keying meter through the headless runner: a person's keying on the test screen, the
// figures of --dump keying, and the suggested settings tried on the same keying.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless/runner.h"
#include "keyer/morse.h"

namespace {

constexpr uint32_t typing_gap_ms = 50;

// A person's spread: each element and each gap its own length within +-15%, the same
// every run.
class Jitter {
  public:
    explicit Jitter(uint32_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 1103515245u + 12345u;
        return 0.85 + 0.30 * static_cast<double>(state_ >> 16 & 0x7FFF) / 0x7FFF;
    }

  private:
    uint32_t state_;
};

struct Timing {
    double inside = 1;  // gaps in dots
    double between = 3;
    double words = 7;
};

enum class Keys { two_pressed, one_held };

// The test screen opened, then `text` keyed at `wpm`: with the dot and dash keys, each press
// `wait:` after the one before (less the runner's typing gap), or with the one key (;) held
// for each element, each stroke a gap after the release before.
std::string keying_script(const std::string& text, double wpm, uint32_t seed, Timing t = {},
                          Keys keys = Keys::two_pressed) {
    Jitter jitter(seed);
    const double dot = 1200 / wpm;
    std::string script = "\"T\" wait:500";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        const uint8_t code = keyer::morse_for_char(static_cast<uint8_t>(text[i]));
        int top = 7;
        while ((code >> top & 1) == 0) --top;
        for (int bit = top - 1; bit >= 0; --bit) {
            const bool is_dot = code >> bit & 1;
            double gap = t.inside;
            if (bit == 0) gap = i + 1 < text.size() && text[i + 1] == ' ' ? t.words : t.between;
            if (bit == 0 && i + 1 == text.size()) gap = 40;  // the end: everything decoded
            const double length = dot * (is_dot ? 1 : 3) * jitter.next();
            const double silence = dot * gap * jitter.next();
            if (keys == Keys::one_held) {
                script += " \";\" hold:" + std::to_string(std::lround(length)) +
                          " wait:" + std::to_string(std::lround(silence));
                continue;
            }
            script += is_dot ? " \";\"" : " \"'\"";
            script += " wait:" + std::to_string(std::lround(length + silence) - typing_gap_ms);
        }
    }
    return script;
}

// --dump keying as name -> value.
std::map<std::string, std::string> keying(const std::string& script,
                                          const std::vector<std::string>& settings = {}) {
    headless::Options options;
    options.keys = script;
    options.dumps = {"keying"};
    options.typed_holds_keys = false;
    for (const std::string& s : settings) {
        const size_t eq = s.find('=');
        options.engine_settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    }
    std::ostringstream out, err;
    EXPECT_EQ(headless::run(options, out, err), 0) << err.str();
    std::map<std::string, std::string> figures;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) figures[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return figures;
}

struct Suggestion {
    int wpm = 0;
    double letter = 0;
    double space = 0;
};

bool parse_suggestion(const std::string& text, Suggestion& s) {
    std::istringstream in(text);
    std::string wpm_word, letter_word, space_word;
    return static_cast<bool>(in >> s.wpm >> wpm_word >> letter_word >> s.letter >> space_word >>
                             s.space);
}

std::string half_dots(double dots) {
    return std::to_string(std::lround(dots * 2));
}

// The one key on ';' (the keymap's first word).
const std::vector<std::string> one_key = {"keys=1", "keymap=0x27,0x27,0x28,0x30,0x10,0x20"};

TEST(KeyingMeter, MeasuresAPersonsSpeedAndSuggestsTimeoutsThatDecodeTheirKeying) {
    const std::string text = "PARIS AN";
    for (const Keys keys : {Keys::two_pressed, Keys::one_held}) {
        for (double wpm : {8.0, 15.0, 25.0}) {
            const bool held = keys == Keys::one_held;
            SCOPED_TRACE(std::to_string(wpm) + (held ? " WPM, one key held" : " WPM, two keys"));
            const std::string script = keying_script(text, wpm, 17, {}, keys);
            const std::vector<std::string> base = held ? one_key : std::vector<std::string>{};
            const auto measured = keying(script, base);
            EXPECT_EQ(measured.at("lengths"), held ? "held" : "press-to-press");
            EXPECT_EQ(measured.at("elements"), "18");
            // Held, the lengths are the person's; pressed, the engine's at its 12 WPM, while
            // the suggestion follows the person's rhythm.
            const double keyed_wpm = held ? wpm : 12.0;
            EXPECT_NEAR(std::stod(measured.at("speed")), keyed_wpm, keyed_wpm * 0.10)
                << measured.at("speed");
            EXPECT_NEAR(std::stod(measured.at("ratio")), 3.0, held ? 0.6 : 0.01);
            Suggestion s;
            ASSERT_TRUE(parse_suggestion(measured.at("suggest"), s)) << measured.at("suggest");
            EXPECT_NEAR(s.wpm, wpm, wpm * 0.10);
            // The same keying with the settings suggested: every letter whole, the words apart.
            std::vector<std::string> suggested = base;
            suggested.insert(suggested.end(),
                             {"wpm=" + std::to_string(s.wpm), "letter=" + half_dots(s.letter),
                              "space=" + half_dots(s.space)});
            const auto again = keying(script, suggested);
            EXPECT_EQ(again.at("letters"), "\"PARIS AN \"") << measured.at("suggest");
            EXPECT_EQ(again.at("missed"), "none");
            EXPECT_EQ(again.at("suggest"), measured.at("suggest"));
        }
    }
}

TEST(KeyingMeter, FollowsAPersonsOwnTiming) {
    // Long gaps for short elements, as a slow switch user may key: two dots inside a letter,
    // six between letters, fourteen between words.
    const std::string script = keying_script("PARIS AN", 10, 5, {2, 6, 14});
    const auto measured = keying(script);
    Suggestion s;
    ASSERT_TRUE(parse_suggestion(measured.at("suggest"), s)) << measured.at("suggest");
    EXPECT_EQ(measured.at("missed"), "split");  // the engine's 3.0 dots do not fit
    const auto again =
        keying(script, {"wpm=" + std::to_string(s.wpm), "letter=" + half_dots(s.letter),
                        "space=" + half_dots(s.space)});
    EXPECT_EQ(again.at("letters"), "\"PARIS AN \"") << measured.at("suggest");
}

TEST(KeyingMeter, NamesTheLetterTheSettingsInForceSplitOrJoined) {
    // 8 WPM against the engine's 12 WPM and 2.0 dots: a dash and its gap outlast the
    // letter timeout. 25 WPM against 12 WPM and 6.0 dots: the letters run together.
    const auto slow = keying(keying_script("PARIS AN", 8, 17), {"letter=4"});
    EXPECT_NE(slow.at("letters"), "\"PARIS AN \"");
    EXPECT_EQ(slow.at("missed"), "split");
    const auto fast = keying(keying_script("PARIS AN", 25, 17), {"letter=12", "space=24"});
    EXPECT_NE(fast.at("letters"), "\"PARIS AN \"");
    EXPECT_EQ(fast.at("missed"), "joined");
}

TEST(KeyingMeter, SaysSoWhenTheGapsAreTooCloseToTellApart) {
    // Gaps inside letters of two dots, between letters of two and a half.
    const auto figures = keying(keying_script("PARIS AN", 12, 17, {2.0, 2.5, 7}));
    EXPECT_EQ(figures.at("suggest"), "none: gaps too close to tell apart");
    EXPECT_EQ(figures.at("missed"), "none");
}

}  // namespace
