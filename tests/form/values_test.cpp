// Item values from the engine's settings, their value texts, and what a commit or an Esc
// hands back to the engine.
#include "form/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "form/form_items.h"
#include "form_fixture.h"
#include "keys/key_map.h"
#include "pcmodel/pc.h"
#include "support/pc_support.h"

namespace {

using form_test::TestEngine;
using form_test::value_text;
using pcmodel::Pc;

// One engine answer and the text it must give. The texts are 11 characters wide with their leading
// blanks, and are compared blanks included.
struct TextCase {
    uint16_t operation;  // the engine's answer to it is `answer`
    uint32_t answer;
    int16_t item;
    const char* text;
};

// Timeouts arrive in halves, so 7 shows as 3.5 and 2001 as 1000.5. For help, a value other than
// zero means Yes, even 0x8000, which is negative as a signed word. The macro limit arrives in
// 16-byte paragraphs, 64 to the Kb, and is rounded to the nearest Kb.
TEST(ValueTexts, EachKindFromTheEnginesAnswer) {
    const TextCase cases[] = {
        {ENG_GET_WPM, 12, item::wpm, "         12"},
        {ENG_GET_WPM, 0, item::wpm, "          0"},
        {ENG_GET_WPM, 99, item::wpm, "         99"},
        {ENG_GET_TONE, 16000, item::tone, "      16000"},
        {ENG_GET_TONE, 0xFFFF, item::tone, "      65535"},  // taken as it comes, unsigned
        {ENG_GET_LETTER_TIMEOUT, 6, item::letter_timeout, "        3.0"},
        {ENG_GET_LETTER_TIMEOUT, 7, item::letter_timeout, "        3.5"},
        {ENG_GET_LETTER_TIMEOUT, 1, item::letter_timeout, "        0.5"},
        {ENG_GET_SPACE_TIMEOUT, 198, item::space_timeout, "       99.0"},
        {ENG_GET_SPACE_TIMEOUT, 199, item::space_timeout, "       99.5"},
        {ENG_GET_SPACE_TIMEOUT, 2001, item::space_timeout, "     1000.5"},
        {ENG_GET_HELP, 0, item::help, "         No"},
        {ENG_GET_HELP, 1, item::help, "        Yes"},
        {ENG_GET_HELP, 0x8000, item::help, "        Yes"},
        {ENG_GET_MACRO_LIMIT, 256, item::macro_limit, "          4"},
        {ENG_GET_MACRO_LIMIT, 32, item::macro_limit, "          0"},
        {ENG_GET_MACRO_LIMIT, 33, item::macro_limit, "          1"},
        {ENG_GET_MACRO_LIMIT, 96, item::macro_limit, "          1"},  // 1.5 Kb: halves go down
        {ENG_GET_MACRO_LIMIT, 97, item::macro_limit, "          2"},
        {ENG_GET_MACRO_LIMIT, 8190, item::macro_limit, "        128"},
        {ENG_GET_MACRO_LIMIT, 0, item::macro_limit, "          0"},
    };
    for (const TextCase& c : cases) {
        Pc pc;
        TestEngine engine;
        engine.answers[c.operation] = c.answer;
        form_test::open_form(pc, &engine);
        const std::string what =
            "operation " + std::to_string(c.operation) + " answering " + std::to_string(c.answer);
        // The edit offset checked next counts back from the end of the text: "         12" has 11
        // characters, 9 of them blank, which gives 2.
        EXPECT_EQ(value_text(c.item), c.text) << what;
        // The cursor stands on the first character of the value.
        EXPECT_EQ(form_items[c.item].edit_offset,
                  static_cast<int16_t>(std::strlen(c.text) - std::strspn(c.text, " ")))
            << what;
    }
}

// From 32737 paragraphs on, the sum wraps in 16 bits.
TEST(ValueTexts, MacroLimitInKbAndBack) {
    // The expected values fit adding 31 in 16 bits and dividing by 64 towards zero. 96 gives 127 /
    // 64 = 1 and 97 gives 128 / 64 = 2. 32736 reaches 32767 and gives 511, while 32737 wraps to
    // -32768 and gives -512.
    const struct {
        int16_t paragraphs;
        int16_t kb;
    } cases[] = {{32, 0},   {33, 1},      {256, 4},      {8190, 128},   {95, 1},
                 {96, 1},   {97, 2},      {0, 0},        {-31, 0},      {-33, 0},
                 {-96, -1}, {32736, 511}, {32737, -512}, {32767, -511}, {-32768, -511}};
    for (const auto& c : cases) {
        EXPECT_EQ(macro_limit_kb(c.paragraphs), c.kb) << c.paragraphs << " paragraphs";
    }
}

TEST(ValueTexts, SwitchesGiveInterfacePacingAndKeyTexts) {
    const char* const names[INTERFACE_COUNT] = {"KBD",  "GAME", "COM1", "COM2", "COM3",
                                                "COM4", "LPT1", "LPT2", "LPT3", "LPT4"};
    // Runs through both key counts, the ten interfaces and three pacing bytes, opening a new form
    // for each of the 60 combinations.
    for (uint8_t count = 1; count <= 2; ++count) {
        for (uint8_t interface = 0; interface < INTERFACE_COUNT; ++interface) {
            // Pacing 2 is included to show that a nonzero byte counts as on: the text is Yes and
            // `code_pacing` becomes 1, not 2.
            for (uint8_t pacing = 0; pacing <= 2; ++pacing) {
                Pc pc;
                TestEngine engine;
                engine.writes[ENG_GET_SWITCHES] = {interface, count, pacing};
                form_test::open_form(pc, &engine);
                const std::string what = "interface " + std::to_string(interface) + " count " +
                                         std::to_string(count) + " pacing " +
                                         std::to_string(pacing);
                const std::string name = names[interface];
                EXPECT_EQ(value_text(item::interface), std::string(11 - name.size(), ' ') + name)
                    << what;
                EXPECT_EQ(value_text(item::key_count), "          " + std::to_string(count))
                    << what;
                EXPECT_EQ(value_text(item::pacing), pacing ? "        Yes" : "         No") << what;
                // Only interface 0 names real keys in the key text; the other nine show Left and
                // Right, with a comma for one key and a colon for two.
                const bool keyboard = interface == 0;
                const char* key_text = count == 1 ? (keyboard ? "      R_Shf" : " Left,Right")
                                                  : (keyboard ? "    <;>:<'>" : " Left:Right");
                EXPECT_EQ(value_text(item::keys), key_text) << what;
                // The prompt names a pacing mode only with two keys. The texts are padded to equal
                // length, so a shorter prompt covers a longer one when drawn over it.
                const char* prompt = count == 1 ? "  Code Pacing                "
                                     : pacing   ? "  Code Pacing (Iambic)       "
                                                : "  Code Pacing (Bug)          ";
                EXPECT_STREQ(form_items[item::pacing].prompt, prompt) << what;
                EXPECT_EQ(key_count, count) << what;
                EXPECT_EQ(key_interface, interface) << what;
                EXPECT_EQ(code_pacing, pacing ? 1 : 0) << what;
            }
        }
    }
}

// With no engine given, the form must fill every item by itself. The last four texts are blank
// because those items are actions and have no value to show.
TEST(ValueTexts, UnlinkedFormHasTheBuiltInValues) {
    Pc pc;
    form_test::open_form(pc, nullptr);
    const char* const texts[ITEM_COUNT] = {
        "          2", "        KBD", "    <;>:<'>", "         12", "        250",
        "        3.0", "        6.0", "        Yes", "        Yes", "          C:\\TAPKY",
        "        TPK", "        DEF", "          4", "           ", "           ",
        "           ", "           "};
    for (int16_t i = 0; i < ITEM_COUNT; ++i) EXPECT_EQ(value_text(i), texts[i]) << "item " << i;
    EXPECT_EQ(key_interface, 0);
    EXPECT_EQ(key_count, 2);
    EXPECT_EQ(code_pacing, 1);
    EXPECT_EQ(wpm, 12);
    EXPECT_EQ(tone_hz, 250);
    // The variables hold engine units while the texts hold what the user reads: 6 stands for 3.0,
    // 12 for 6.0, and a macro limit of 256 paragraphs for 4 Kb.
    EXPECT_EQ(letter_timeout, 6);
    EXPECT_EQ(space_timeout, 12);
    EXPECT_EQ(help_on, 1);
    EXPECT_EQ(macro_limit, 256);
    EXPECT_STREQ(form_items[item::pacing].prompt, "  Code Pacing (Iambic)       ");
}

// A form linked to a recording engine with the built-in settings.
class Commits : public ::testing::Test {
  protected:
    // The answers must be in place before the form opens, because opening reads them. The calls
    // are cleared last, so a test sees only what its own commits and restores send.
    void SetUp() override {
        engine_.answers[ENG_GET_WPM] = 12;
        engine_.answers[ENG_GET_TONE] = 250;
        // An odd number of halves, shown as 3.5; an unlinked form has 6 here.
        // AHalfDotTimeoutGoesBackUnchanged depends on it.
        engine_.answers[ENG_GET_LETTER_TIMEOUT] = 7;
        engine_.answers[ENG_GET_SPACE_TIMEOUT] = 12;
        engine_.answers[ENG_GET_HELP] = 1;
        engine_.answers[ENG_GET_MACRO_LIMIT] = 256;
        engine_.writes[ENG_GET_SWITCHES] = {0, 2, 1};
        engine_.writes[ENG_GET_KEYMAP] =
            form_test::word_bytes({0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020});
        form_test::open_form(pc_, &engine_);
        draw_screen();
        engine_.calls.clear();
    }

    // The calls of the commit, without the drawing's and the switches' refresh.
    std::vector<machine::Registers> sent(uint16_t code) const { return engine_.calls_of(code); }

    // Both are members because the form keeps working with them after SetUp returns. The test
    // framework builds a new fixture for each test, so recorded calls do not carry over.
    Pc pc_;
    TestEngine engine_;
};

// The item keeps the number as entered, while the engine and `macro_limit` get the limited one.
// 128 Kb would be 8192 paragraphs but goes out as 8190, and 0 goes out as 64, the same as 1 Kb.
// The text and the screen still say 128 and 0.
TEST_F(Commits, MacroLimitIsClampedOnlyWhereItIsSent) {
    const struct {
        int16_t kb;
        uint16_t sent;
        const char* text;
    } cases[] = {{128, 8190, "        128"},
                 {0, 64, "          0"},
                 {1, 64, "          1"},
                 {2, 128, "          2"},
                 {127, 8128, "        127"}};
    for (const auto& c : cases) {
        // The rows share one form, so the calls of the row before have to go, or the count of one
        // would fail.
        engine_.calls.clear();
        commit_value(item::macro_limit, c.kb);
        const auto calls = sent(ENG_SET_MACRO_LIMIT);
        ASSERT_EQ(calls.size(), 1u) << c.kb << " Kb";
        EXPECT_EQ(calls[0].ax, c.sent) << c.kb << " Kb";
        EXPECT_EQ(macro_limit, static_cast<int16_t>(c.sent)) << c.kb << " Kb";
        EXPECT_EQ(form_items[item::macro_limit].value, c.kb) << c.kb << " Kb";
        EXPECT_EQ(value_text(item::macro_limit), c.text) << c.kb << " Kb";
        EXPECT_EQ(form_test::row_text(pc_, 18, 43, 53), c.text) << c.kb << " Kb";
    }
}

TEST_F(Commits, AHalfDotTimeoutGoesBackUnchanged) {
    EXPECT_EQ(value_text(item::letter_timeout), "        3.5");
    // Commits the item's own value without an edit. If the half were lost between text, value and
    // engine, 3.5 would go back as 6 instead of 7.
    commit_value(item::letter_timeout, form_items[item::letter_timeout].value);
    const auto calls = sent(ENG_SET_LETTER_TIMEOUT);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ax, 7);
}

// Help was on when the form opened, so Esc has nothing to change, yet it must still send the "on"
// call. For the four actions it must not call the engine at all.
TEST_F(Commits, EscSendsEvenAnUnchangedValueAndIgnoresActions) {
    restore_item(item::help);
    EXPECT_EQ(sent(ENG_HELP_ON).size(), 1u);
    EXPECT_EQ(sent(ENG_HELP_OFF).size(), 0u);

    engine_.calls.clear();
    for (int16_t i = item::save_only; i <= item::test; ++i) restore_item(i);
    EXPECT_TRUE(engine_.calls.empty());
}

// Two speed commits come before the Esc, so going back just one step would give 40. The expected
// 12 shows that the value is kept from the opening.
TEST_F(Commits, EscGoesBackToTheValuesTheFormOpenedWith) {
    commit_value(item::wpm, 40);
    commit_value(item::wpm, 41);
    commit_value(item::help, NO);
    restore_item(item::wpm);
    restore_item(item::help);
    EXPECT_EQ(value_text(item::wpm), "         12");
    EXPECT_EQ(value_text(item::help), "        Yes");
    const auto wpm_calls = sent(ENG_SET_WPM);
    // Two commits and the restore, in that order, which makes the last call the one sent by Esc.
    ASSERT_EQ(wpm_calls.size(), 3u);
    EXPECT_EQ(wpm_calls[2].ax, 12);
    EXPECT_EQ(sent(ENG_HELP_ON).size(), 1u);
}

TEST_F(Commits, InterfaceTextRewritesPacingTextWithoutDrawingIt) {
    // Taken before the change, as the screen must still show this after the text in memory has
    // been rewritten.
    const std::string pacing_on_screen = form_test::row_text(pc_, 12, 43, 53);
    form_items[item::pacing].value = NO;
    // The item's value counts the interfaces from 1, unlike `key_interface`: 4 here means COM2,
    // which the engine calls 3.
    update_value_text(item::interface, 4);
    EXPECT_EQ(value_text(item::interface), "       COM2");
    EXPECT_EQ(value_text(item::pacing), "         No");
    EXPECT_EQ(form_test::row_text(pc_, 12, 43, 53), pacing_on_screen);
}

// Which words come back depends on key count and interface. The keyboard uses word 0 for one key
// and words 1 and 2 for two; the other interfaces use word 3 or words 4 and 5. The text index fits
// (count - 1) * 10 + interface, so two keys on interface 9 give 19.
TEST_F(Commits, EscOnTheKeysPutsBackOnlyTheWordsInUse) {
    const struct {
        uint8_t count;
        uint8_t interface;
        KeyMap restored;  // from new words 0x0010.. 0x0015 and the backup of the built-in ones
        uint16_t text_index;
        const char* text;
    } cases[] = {
        {2, 0, {0x0010, 0x0027, 0x0028, 0x0013, 0x0014, 0x0015}, 10, "    <;>:<'>"},
        {1, 0, {0x0036, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015}, 0, "      R_Shf"},
        {1, 3, {0x0010, 0x0011, 0x0012, 0x0030, 0x0014, 0x0015}, 3, " Left,Right"},
        {2, 9, {0x0010, 0x0011, 0x0012, 0x0013, 0x0010, 0x0020}, 19, " Left:Right"},
    };
    for (const auto& c : cases) {
        Pc pc;
        TestEngine engine;
        engine.writes[ENG_GET_SWITCHES] = {c.interface, c.count, 1};
        form_test::open_form(pc, &engine);
        // Changed only after opening, so the backup made by then keeps the built-in words. All six
        // are changed, so each word shows whether it was restored.
        key_map() = {0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015};
        // A marker in every key text shows which one the restore rewrites. It has the 11
        // characters of a normal value text.
        for (auto& text : key_texts) std::strcpy(text, "  (earlier)");
        engine.calls.clear();

        restore_item(item::keys);

        const std::string what =
            "count " + std::to_string(c.count) + " interface " + std::to_string(c.interface);
        const uint16_t* words = key_map_words();
        // Walks the struct as an array of words, which relies on the members of `KeyMap` lying one
        // after another with `kbd_single` first.
        const uint16_t* want = &c.restored.kbd_single;
        for (uint16_t k = 0; k < KEY_MAP_WORDS; ++k) {
            EXPECT_EQ(words[k], want[k]) << what << " word " << k;
        }
        for (uint16_t t = 0; t < KEY_TEXT_COUNT; ++t) {
            EXPECT_STREQ(key_texts[t], t == c.text_index ? c.text : "  (earlier)")
                << what << " text " << t;
        }
        EXPECT_EQ(value_text(item::keys), c.text) << what;
        // The map goes out in one call, however many of its words were restored.
        EXPECT_EQ(engine.calls_of(ENG_SET_KEYMAP).size(), 1u) << what;
    }
}

}  // namespace
