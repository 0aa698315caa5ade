// Keying: elements into the live byte, characters and Auto-SPACE into the keyboard buffer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "pcmodel/keyboard_layout.h"

namespace {

using namespace enginetest;

constexpr uint16_t DOT_KEY = 0x273B;   // ;
constexpr uint16_t DASH_KEY = 0x2827;  // '
constexpr uint16_t LEFT = 0x1A5B;      // [
constexpr uint16_t RIGHT = 0x1B5D;     // ]
constexpr uint16_t SPACE = 0x3920;

uint16_t key_of(char ch) {
    return pcmodel::key_word_for_char(static_cast<uint8_t>(ch));
}

class KeyingTest : public EngineTest {
  protected:
    // Presses keys at the given model times (ms), then lets time run to `until_ms`.
    void press(const std::vector<std::pair<uint64_t, uint16_t>>& presses, uint64_t until_ms) {
        for (const auto& [at_ms, key] : presses) {
            pass_to_ms(at_ms);
            pc.type_key(key);
        }
        pass_to_ms(until_ms);
    }
    std::string typed_text() const {
        std::string out;
        for (uint16_t k : typed()) out += static_cast<char>(k & 0xFF);
        return out;
    }
};

TEST_F(KeyingTest, TwoKeysBuildTheLetterAndTypeItAfterTheLetterTimeout) {
    attach();
    pc.type_key(DOT_KEY);
    EXPECT_EQ(engine.element(), 0b11);
    pass_ms(20);
    pc.type_key(DASH_KEY);
    EXPECT_EQ(engine.element(), 0b110);
    EXPECT_TRUE(engine.keying());
    // 12 wpm: a dot is 100 ms. With pacing the dash starts a dot after the dot ended
    // (200 ms) and ends at 500 ms; the letter timeout of 3 dots brings the letter at 800 ms.
    pass_to_ms(790);
    EXPECT_TRUE(typed().empty());
    pass_to_ms(860);  // the next timer tick
    EXPECT_EQ(typed(), std::vector<uint16_t>{key_of('A')});
    EXPECT_EQ(engine.element(), 0);
    EXPECT_FALSE(engine.keying());
    EXPECT_EQ(engine.keys_typed(), 1u);
}

TEST_F(KeyingTest, DecodesLettersFiguresAndPunctuation) {
    attach();
    const std::pair<const char*, char> cases[] = {
        {".", 'E'},      {"-", 'T'},     {"...", 'S'},    {"---", 'O'},
        {"-.-.", 'C'},   {"--..", 'Z'},  {".----", '1'},  {"-----", '0'},
        {"..--..", '?'}, {"-..-.", '/'}, {".-.-.-", '.'}, {"...-..-", '$'},
    };
    uint64_t t = 0;
    for (const auto& [elements, ch] : cases) {
        for (const char* e = elements; *e != 0; ++e) {
            pass_to_ms(t);
            pc.type_key(*e == '.' ? DOT_KEY : DASH_KEY);
            t += *e == '.' ? 200 : 400;  // the element and a dot's gap
        }
        t += 1000;  // past both timeouts
        pass_to_ms(t);
        std::string got;
        for (uint16_t k : take_typed()) got += static_cast<char>(k & 0xFF);
        EXPECT_EQ(got, std::string(1, ch) + ' ') << elements;
    }
}

// The test screen and the editors ask nothing while they wait: there the blank follows.
TEST_F(KeyingTest, AutoSpaceTypesABlankAfterItsTimeout) {
    attach();
    press({{0, DOT_KEY}}, 450);  // the dot ends at 100 ms, the letter comes at 400 ms
    EXPECT_EQ(typed(), std::vector<uint16_t>{key_of('E')});
    EXPECT_TRUE(engine.keying_view().space_armed);
    EXPECT_FALSE(engine.keying());
    pass_to_ms(690);
    EXPECT_EQ(typed().size(), 1u);
    pass_to_ms(760);  // 6 dots after the dot ended
    EXPECT_EQ(typed(), (std::vector<uint16_t>{key_of('E'), SPACE}));
    EXPECT_FALSE(engine.keying_view().space_armed);
}

// The form syncs after each key it reads and polls the status while it waits: a blank would
// act on it as a key (step a choice, empty a field), so none follows the letter there, and
// the indicator it polls says so.
TEST_F(KeyingTest, AutoSpaceIsDroppedWhenTheFormTakesTheLetter) {
    for (const uint16_t asks : {ENG_SYNC, ENG_GET_STATUS}) {
        SCOPED_TRACE(asks);
        attach();
        take_typed();
        const uint64_t t = pc.now_ns() / MS + 10;
        press({{t, DOT_KEY}}, t + 450);
        EXPECT_EQ(typed(), std::vector<uint16_t>{key_of('E')});
        const uint32_t answer = call(asks);
        EXPECT_EQ(call(ENG_GET_STATUS) >> 16 & 0xFF, 0u);
        if (asks == ENG_GET_STATUS) {
            EXPECT_EQ(answer >> 16 & 0xFF, 0u);
        }
        pass_to_ms(t + 2000);
        EXPECT_EQ(typed(), std::vector<uint16_t>{key_of('E')});
    }
}

TEST_F(KeyingTest, AnElementBeforeTheAutoSpaceCancelsIt) {
    attach();
    press({{0, DOT_KEY}, {500, DASH_KEY}}, 2000);
    EXPECT_EQ(typed_text(), "ET ");
}

TEST_F(KeyingTest, NoAutoSpaceWithATimeoutOfZero) {
    attach();
    // Not from setup, which the engine holds to 8..198, but an engine's file may say so.
    std::string error;
    ASSERT_TRUE(engine.preset("space", "0", error)) << error;
    press({{0, DOT_KEY}}, 3000);
    EXPECT_EQ(typed_text(), "E");
    EXPECT_EQ(call(ENG_GET_STATUS), 0u);
}

TEST_F(KeyingTest, APatternWithoutACharacterTypesNothing) {
    attach();
    // ..-- has no character; eight dots do not fit a MorseCode.
    press({{0, DOT_KEY}, {200, DOT_KEY}, {400, DASH_KEY}, {800, DASH_KEY}}, 3000);
    EXPECT_TRUE(typed().empty());
    std::vector<std::pair<uint64_t, uint16_t>> eight;
    for (uint64_t i = 0; i < 8; ++i) eight.push_back({3000 + i * 200, DOT_KEY});
    press(eight, 6000);
    EXPECT_TRUE(typed().empty());
    EXPECT_EQ(call(ENG_GET_STATUS), 0u);
    press({{6000, DOT_KEY}}, 6500);  // the next letter starts afresh
    EXPECT_EQ(typed_text(), "E");
}

TEST_F(KeyingTest, TheLetterTimeoutFollowsSpeedAndSetting) {
    struct Case {
        uint16_t wpm;
        uint16_t letter_half_dots;
        uint64_t not_yet_ms;  // the letter has not come
        uint64_t by_ms;       // it has, a timer tick later at most
    };
    // A dot pressed at 0: it ends one dot later, the letter comes a timeout after that.
    const Case cases[] = {
        {12, 6, 390, 460},     // 100 + 300
        {24, 6, 190, 260},     // 50 + 150
        {12, 4, 290, 360},     // 100 + 200
        {12, 20, 1090, 1160},  // 100 + 1000
        {6, 6, 790, 860},      // 200 + 600
    };
    for (const Case& c : cases) {
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        e.install();
        enginetest::call(machine, ENG_ATTACH, DS);
        enginetest::call(machine, ENG_SET_WPM, c.wpm);
        enginetest::call(machine, ENG_SET_LETTER_TIMEOUT, c.letter_half_dots);
        enginetest::call(machine, ENG_SET_SPACE_TIMEOUT, 0);
        const uint64_t start = machine.now_ns();
        machine.type_key(DOT_KEY);
        while (machine.now_ns() < start + c.not_yet_ms * MS) machine.advance(MS);
        EXPECT_TRUE(machine.keyboard_empty()) << c.wpm << " wpm, " << c.letter_half_dots;
        while (machine.now_ns() < start + c.by_ms * MS) machine.advance(MS);
        EXPECT_FALSE(machine.keyboard_empty()) << c.wpm << " wpm, " << c.letter_half_dots;
    }
}

TEST_F(KeyingTest, CodePacingSpacesElementsTypedFasterThanTheyLast) {
    struct Case {
        uint16_t pacing;
        uint64_t not_yet_ms;
        uint64_t by_ms;
    };
    // Three dashes pressed 20 ms apart end at 300, 700 and 1100 ms, paced or not: without
    // releases a press is one element, and each sounds as a tone of its own. The letter
    // follows 300 ms later.
    const Case cases[] = {{1, 1390, 1460}, {0, 1390, 1460}};
    for (const Case& c : cases) {
        pcmodel::Pc machine;
        enginehost::HostedEngine e(machine);
        e.install();
        enginetest::call(machine, ENG_ATTACH, DS);
        enginetest::call(machine, ENG_SET_SWITCHES, 0, 2, c.pacing);
        for (int i = 0; i < 3; ++i) {
            machine.type_key(DASH_KEY);
            for (int ms = 0; ms < 20; ++ms) machine.advance(MS);
        }
        while (machine.now_ns() < c.not_yet_ms * MS) machine.advance(MS);
        EXPECT_TRUE(machine.keyboard_empty()) << "pacing " << c.pacing;
        while (machine.now_ns() < c.by_ms * MS) machine.advance(MS);
        EXPECT_EQ(machine.memory().read8(bios_data::segment, bios_data::keyboard_buffer), 'O')
            << "pacing " << c.pacing;
    }
}

TEST_F(KeyingTest, OneKeyPressedOnceIsADotTwiceQuicklyADash) {
    attach();
    call(ENG_SET_SWITCHES, 0, 1, 1);  // the one key is right Shift, as a raw key word
    const uint16_t one = 0x3600;
    pc.type_key(one);
    EXPECT_EQ(engine.element(), 0) << "undecided while its window of three dots is open";
    EXPECT_TRUE(engine.keying());
    pass_ms(150);
    pc.type_key(one);  // within three dots: a dash
    EXPECT_EQ(engine.element(), 0b10);
    pass_to_ms(1200);
    EXPECT_EQ(typed_text(), "T ");

    // Presses further apart are dots of their own, each decided as its window closes; the
    // letter timeout runs from the last dot's end (3200 ms).
    press({{2000, one}, {2400, one}, {2800, one}}, 3050);
    EXPECT_EQ(typed_text(), "T ");
    pass_to_ms(3510);
    EXPECT_EQ(typed_text(), "T S");
}

TEST_F(KeyingTest, SwitchInterfacesKeyWithTheSwitchKeysByTheKeyMap) {
    attach();
    call(ENG_SET_SWITCHES, 2, 2, 1);  // COM1
    press({{0, LEFT}, {200, RIGHT}}, 1500);
    EXPECT_EQ(typed_text(), "A ");
    // The dot and dash keys of the keyboard are setup's there.
    pc.type_key(DOT_KEY);
    EXPECT_EQ(typed().back(), DOT_KEY);

    // Dot on the right, dash on the left, each named by its other bit.
    const uint16_t swapped[] = {0x0036, 0x0027, 0x0028, 0x0030, 0x0080, 0x0040};
    for (int i = 0; i < 6; ++i) put_word(BUF + 2 * i, swapped[i]);
    call(ENG_SET_KEYMAP, BUF);
    press({{2000, LEFT}, {2400, RIGHT}}, 3500);
    EXPECT_EQ(typed_text().substr(3), "N ");

    call(ENG_SET_SWITCHES, 2, 1, 1);  // one key: either switch of the mask 0x30
    press({{4000, LEFT}, {4500, RIGHT}}, 5500);
    EXPECT_EQ(typed_text().substr(5), "I ");
}

TEST_F(KeyingTest, ModifiedAndOtherKeysGoToSetup) {
    attach();
    const uint16_t through[] = {0x273A, 0x2700, 0x2822,
                                0x1E61, 0x1A7B, 0x1C0D};  // : Alt-; " a { Enter
    for (uint16_t k : through) pc.type_key(k);
    EXPECT_EQ(typed(), std::vector<uint16_t>(std::begin(through), std::end(through)));
    EXPECT_EQ(engine.element(), 0);
}

TEST_F(KeyingTest, ChangingTheSwitchesDropsTheLetterBeingKeyed) {
    attach();
    pc.type_key(DOT_KEY);
    call(ENG_SET_SWITCHES, 0, 2, 1);
    EXPECT_EQ(engine.element(), 0);
    EXPECT_FALSE(engine.keying());
    pass_to_ms(2000);
    EXPECT_TRUE(typed().empty());
}

TEST_F(KeyingTest, KeyedElementsSoundWithTheToneInForce) {
    attach();
    call(ENG_SET_TONE, 600);
    press({{0, DOT_KEY}, {10, DASH_KEY}}, 50);
    const auto& s = engine.sounds();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].kind, enginehost::SoundRecord::Kind::keyed);
    EXPECT_EQ(s[0].code, 0b11);
    EXPECT_EQ(s[1].code, 0b10);
    EXPECT_EQ(s[1].tone_hz, 600);
    EXPECT_EQ(s[1].at_ns - s[0].at_ns, 200 * MS);  // paced: a dot after the dot ended
}

TEST_F(KeyingTest, AnElementAfterAScriptSetByteContinuesFromIt) {
    attach();
    engine.set_element(0b110);  // A shown
    EXPECT_FALSE(engine.keying());
    pc.type_key(DOT_KEY);
    EXPECT_EQ(engine.element(), 0b1101);
    pass_to_ms(1000);
    EXPECT_EQ(typed_text(), "R ");
}

}  // namespace

namespace {

// The engine's next deadline is the moment it next acts: nothing changes before it, and the
// letter, then the Auto-SPACE, come right on it.
TEST_F(KeyingTest, TheNextDeadlineIsTheTickThatTypesWhatIsDue) {
    attach();
    EXPECT_EQ(engine.next_deadline_ns(), UINT64_MAX);
    pc.type_key(DOT_KEY);
    for (const char* what : {"the letter", "the Auto-SPACE"}) {
        const uint64_t due = engine.next_deadline_ns();
        ASSERT_NE(due, UINT64_MAX) << what;
        const size_t before = typed().size();
        // In steps as short as a program's, as the ticks come due.
        while (pc.now_ns() + 5000 < due) pc.advance(5000);
        pc.advance(due - 1 - pc.now_ns());
        EXPECT_EQ(typed().size(), before) << what << " comes no sooner";
        pc.advance(1);
        EXPECT_EQ(typed().size(), before + 1) << what << " comes on the deadline";
    }
    EXPECT_EQ(typed_text(), "E ");
    EXPECT_EQ(engine.next_deadline_ns(), UINT64_MAX);
}

}  // namespace
