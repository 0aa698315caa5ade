// The key capture dialog, run through the whole program: C opens it on item 2 and a scripted
// engine answers the captures.
#include "keys/capture_dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/operations.h"
#include "keys/key_map.h"
#include "support/engine_double.h"

namespace {

using support::KeyMapWords;
using support::ScriptedEngine;

// Rows and columns count from 0, as the BIOS cursor does, so the same numbers serve screen cells
// and cursor checks.
constexpr int KEYS_ROW = 6;
constexpr int LABEL_COL = 14;
// Last column of the prompt, inclusive: 14 to 59 makes 46 cells. The value text from column 43
// lies inside this range, so the dialog covers it and the form has to draw it again afterwards.
constexpr int PROMPT_END_COL = 59;
constexpr int VALUE_COL = 43;
constexpr uint8_t ATTR_SELECT = 0x4F;  // colour scheme, chosen by the VGA adapter
constexpr uint8_t ATTR_EDIT = 0x4E;

// Interface 0 takes its keys from the three keyboard words of the map; the other two take theirs
// from the switch words.
constexpr uint8_t KBD = 0, GAME = 1, LPT1 = 6;

// What the engine holds before the dialog: every word differs from what the cases catch, so
// that a word left alone is told from one written.
constexpr KeyMapWords loaded{0x0036, 0x0027, 0x0028, 0x0080, 0x0040, 0x0080};

// The trailing blank of each prompt counts: the cursor is expected right behind it, at LABEL_COL
// plus the length of the text.
const char common[] = "  Activate common dot,dash: ";
const char alternative[] = "  Activate (optional) alternative: ";
const char dot[] = "   Activate dot: ";
const char dash[] = "  Activate dash: ";

// The screen as it stands when the engine is asked for a key. It has to be copied then, because
// the prompt is gone from the row once the dialog closes.
struct Shown {
    std::string prompt;  // row of item 2, columns 14..59
    std::string attrs;   // S for attr_select, ? for anything else, over columns 14..59
    uint16_t cursor;     // BIOS cursor, row high and column low
};

// One run of the whole program with its own engine and machine. The constructor prepares the
// engine, run() drives the program until the typed steps are used up, and the cases then look at
// what is left in pc, engine and the program's own tables.
struct Session {
    ScriptedEngine engine;
    pcmodel::Pc pc;
    std::vector<Shown> at_captures;
    char texts_before[KEY_TEXT_COUNT][KEY_TEXT_WIDTH + 1]{};
    pcmodel::RunResult result{};

    // The callback keeps a pointer to this Session, so a Session must stay where it was built: a
    // copy or a move would leave the engine writing to the old object.
    Session(uint8_t interface, uint8_t count, std::vector<uint16_t> captures) {
        engine.interface = interface;
        engine.key_count = count;
        engine.key_map = loaded;
        engine.captures.assign(captures.begin(), captures.end());
        engine.on_capture = [this](pcmodel::Pc& p, uint16_t) { at_captures.push_back(shown(p)); };
    }

    static Shown shown(const pcmodel::Pc& p) {
        return {support::row_text(p, KEYS_ROW, LABEL_COL, PROMPT_END_COL),
                support::row_attrs(p, KEYS_ROW, LABEL_COL, PROMPT_END_COL, {{ATTR_SELECT, 'S'}}),
                support::bios_cursor(p)};
    }

    void run(std::vector<support::Step> steps, bool linked = true) {
        support::Typist typist(std::move(steps));
        // With next at 0 no step has been typed yet, so this saves the key texts as they were
        // before the dialog could touch them.
        typist.on_settled = [this](pcmodel::Pc&, size_t next) {
            if (next == 0) std::memcpy(texts_before, key_texts, sizeof texts_before);
        };
        // Passing a null engine runs the program as if no engine were resident; the engine member
        // then takes no part.
        result = support::run_program(pc, linked ? &engine : nullptr, typist);
    }
    void open_dialog() { run(support::text("c")); }

    std::string item_text() const {
        return support::row_text(pc, KEYS_ROW, VALUE_COL, VALUE_COL + KEY_TEXT_WIDTH - 1);
    }
    // These are the words the program holds, which the cases compare with the map the engine last
    // received. The two must agree after a success and after a refusal.
    KeyMapWords program_key_map() const {
        KeyMapWords words{};
        for (size_t k = 0; k < words.size(); ++k) words[k] = key_map_words()[k];
        return words;
    }
};

// The engine calls from ENG_CAPTURE_BEGIN on, the feedback tones as "ok" and "error"; the
// status polls and ENG_SYNC of the form are left out.
std::string capture_trace(const pcmodel::Pc& pc) {
    std::string out;
    // Calls made while the form starts up are skipped until the dialog's first one, so the trace
    // does not depend on how the form loads its settings.
    bool begun = false;
    for (const pcmodel::FarCall& call : pc.far_calls()) {
        const uint16_t code = call.in.bx;
        if (code == ENG_CAPTURE_BEGIN) begun = true;
        if (!begun || code == ENG_SYNC || code == ENG_GET_STATUS) continue;
        switch (code) {
            case ENG_CAPTURE_BEGIN:
                out += " BEGIN";
                break;
            case ENG_CAPTURE_KEY:
                out += " KEY";
                break;
            case ENG_CAPTURE_END:
                out += " END";
                break;
            case ENG_SOUND_OPEN:
                out += " OPEN";
                break;
            case ENG_SOUND_CLOSE:
                out += " CLOSE";
                break;
            case ENG_PLAY_CODE:
                // The code played is part of the trace, because it alone tells the ok tone from
                // the error tone below.
                out += " PLAY:" + std::to_string(call.in.ax);
                break;
            case ENG_GET_SWITCHES:
                out += " SWITCHES";
                break;
            case ENG_SET_KEYMAP:
                out += " KEYMAP";
                break;
            default:
                out += " op" + std::to_string(code);
                break;
        }
    }
    // Only a complete tone is shortened: \" OPEN PLAY:7 CLOSE\" becomes \" ok\". A tone left open,
    // or one with another code such as 70, keeps its raw words and fails the comparison with the
    // expected trace.
    for (auto [tone, name] :
         {std::pair{" OPEN PLAY:7 CLOSE", " ok"}, {" OPEN PLAY:115 CLOSE", " error"}}) {
        // The replacement holds no part of the pattern, so each pass removes one tone and the loop
        // ends.
        for (size_t at; (at = out.find(tone)) != std::string::npos;)
            out.replace(at, std::strlen(tone), name);
    }
    // Drops the leading blank. The empty case is kept apart because substr(1) throws on an empty
    // string.
    return out.empty() ? out : out.substr(1);
}

// One dialog from key presses to result. A captures list shorter than the prompts means that the
// remaining captures return nothing, and the number of prompts is also the expected number of
// captures.
struct CaptureCase {
    const char* what;
    uint8_t interface;
    uint8_t count;
    std::vector<uint16_t> captures;
    std::vector<const char*> prompts;  // shown at each capture
    const char* trace;
    KeyMapWords words;  // afterwards, in setup and as the engine last received them
    const char* text;   // item 2's value text afterwards
    bool caught;        // the entry of key_texts holds the new text
};

// A refusal differs from a success only in the tone after KEYMAP: the map is sent in both, with
// the old words after a refusal. With two captures only the first is followed by a tone of its
// own.
constexpr const char* success_one = "BEGIN KEY ok SWITCHES KEYMAP ok END";
constexpr const char* success_two = "BEGIN KEY ok KEY SWITCHES KEYMAP ok END";
constexpr const char* refused_one = "BEGIN KEY ok SWITCHES KEYMAP error END";
constexpr const char* refused_two = "BEGIN KEY ok KEY SWITCHES KEYMAP error END";

// The words stand in the order single key, dot, dash, single switch, dot switch, dash switch, and
// a case changes only those of its own count and interface. One switch with an alternative joins
// both masks in the fourth word: 0x10 and 0x20 give 0x30. In one-key cases the first ok tone
// sounds even when nothing was caught, while with two keys an empty dot capture gives no ok tone
// and ends the asking.
const CaptureCase capture_cases[] = {
    {"one key on the keyboard: no second prompt, two ok tones",
     KBD,
     1,
     {0x001E},
     {common},
     success_one,
     {0x001E, 0x0027, 0x0028, 0x0080, 0x0040, 0x0080},
     "        <A>",
     true},
    {"one key on the keyboard may be an extended key",
     KBD,
     1,
     {0xE01D},
     {common},
     success_one,
     {0xE01D, 0x0027, 0x0028, 0x0080, 0x0040, 0x0080},
     "      R_Ctl",
     true},
    {"one key on the keyboard without a name",
     KBD,
     1,
     {0x001C},
     {common},
     refused_one,
     loaded,
     "      R_Shf",
     false},
    {"one key, nothing caught", KBD, 1, {}, {common}, refused_one, loaded, "      R_Shf", false},
    {"one switch with the other as alternative",
     GAME,
     1,
     {0x0010, 0x0020},
     {common, alternative},
     success_two,
     {0x0036, 0x0027, 0x0028, 0x0030, 0x0040, 0x0080},
     " Left,Right",
     true},
    {"one switch without an alternative",
     GAME,
     1,
     {0x0010},
     {common, alternative},
     success_two,
     {0x0036, 0x0027, 0x0028, 0x0010, 0x0040, 0x0080},
     "       Left",
     true},
    {"one switch, nothing caught: no alternative asked",
     GAME,
     1,
     {},
     {common},
     refused_one,
     loaded,
     "      Right",
     false},
    {"two keys on the keyboard",
     KBD,
     2,
     {0x001E, 0x001F},
     {dot, dash},
     success_two,
     {0x0036, 0x001E, 0x001F, 0x0080, 0x0040, 0x0080},
     "    <A>:<S>",
     true},
    {"two keys, the same key twice",
     KBD,
     2,
     {0x001E, 0x001E},
     {dot, dash},
     refused_two,
     loaded,
     "    <;>:<'>",
     false},
    {"two keys, nothing caught for the dot: no dash asked",
     KBD,
     2,
     {},
     {dot},
     "BEGIN KEY SWITCHES KEYMAP error END",
     loaded,
     "    <;>:<'>",
     false},
    {"two keys, nothing caught for the dash",
     KBD,
     2,
     {0x001E},
     {dot, dash},
     refused_two,
     loaded,
     "    <;>:<'>",
     false},
    {"two keys, an extended key fails after the dash prompt",
     KBD,
     2,
     {0xE01D, 0x001F},
     {dot, dash},
     refused_two,
     loaded,
     "    <;>:<'>",
     false},
    {"two switches",
     LPT1,
     2,
     {0x0020, 0x0010},
     {dot, dash},
     success_two,
     {0x0036, 0x0027, 0x0028, 0x0080, 0x0020, 0x0010},
     " Right:Left",
     true},
    {"two switches, a dot mask with both sides fails after the dash prompt",
     LPT1,
     2,
     {0x0030, 0x0020},
     {dot, dash},
     refused_two,
     loaded,
     " Left:Right",
     false},
};

// Compared as text so that a failure prints the words in hex: 0x001E and 0x0027 give \" 001E
// 0027\".
std::string hex_words(const KeyMapWords& words) {
    std::string out;
    char buf[8];
    for (uint16_t w : words) {
        std::snprintf(buf, sizeof buf, " %04X", w);
        out += buf;
    }
    return out;
}

TEST(CaptureDialog, AssignsWhatWasCaughtOrPutsTheOldKeysBack) {
    for (const CaptureCase& c : capture_cases) {
        SCOPED_TRACE(c.what);
        Session s(c.interface, c.count, c.captures);
        s.open_dialog();
        // The program must still be waiting for a key in the form when the script runs out; had it
        // ended, setup would have been left.
        EXPECT_FALSE(s.result.ended);

        EXPECT_EQ(capture_trace(s.pc), c.trace);
        // An assertion that stops the case, because the loop below indexes at_captures by the
        // number of prompts.
        ASSERT_EQ(s.at_captures.size(), c.prompts.size());
        for (size_t i = 0; i < c.prompts.size(); ++i) {
            const std::string prompt = c.prompts[i];
            // Pads the prompt with blanks to the 46 cells of the row. The common prompt has 28
            // characters, so 18 blanks follow, which shows that the dialog clears the rest of the
            // item.
            const std::string row =
                prompt + std::string(PROMPT_END_COL + 1 - LABEL_COL - prompt.size(), ' ');
            EXPECT_EQ(s.at_captures[i].prompt, row) << "capture " << i;
            EXPECT_EQ(s.at_captures[i].attrs, std::string(PROMPT_END_COL - LABEL_COL + 1, 'S'))
                << "capture " << i;
            // Row in the high byte, column in the low one: behind the 28 characters of the common
            // prompt the cursor is at column 42 of row 6, 0x062A.
            EXPECT_EQ(s.at_captures[i].cursor, KEYS_ROW << 8 | (LABEL_COL + prompt.size()))
                << "capture " << i;
        }

        EXPECT_EQ(hex_words(s.program_key_map()), hex_words(c.words));
        // back() on an empty vector is undefined, so the case stops here if no map was sent.
        ASSERT_FALSE(s.engine.key_maps_set.empty());
        EXPECT_EQ(hex_words(s.engine.key_maps_set.back()), hex_words(c.words));

        EXPECT_EQ(s.item_text(), c.text);
        // The end column is inclusive, so this is the 11 cells of the value text. They must be
        // back in the edit colour and not in the colour of the prompt.
        EXPECT_EQ(support::row_attrs(s.pc, KEYS_ROW, VALUE_COL, VALUE_COL + 10, {{ATTR_EDIT, 'E'}}),
                  std::string(11, 'E'));
        // Only the entry of the key count and interface in force may change, and only when
        // the keys were caught.
        const uint16_t entry = key_text_index(c.count, c.interface);
        // The table has ten entries for one key followed by ten for two keys, so two keys on
        // interface 6 use entry 16. Going through the whole table shows a text written to a wrong
        // entry, which the screen would not.
        for (uint16_t i = 0; i < KEY_TEXT_COUNT; ++i) {
            const std::string expected = i == entry && c.caught ? c.text : s.texts_before[i];
            EXPECT_EQ(std::string(key_texts[i]), expected) << "key_texts entry " << i;
        }
    }
}

// Both the small and the capital letter must open the dialog, and a machine with no engine must
// come through it as if no key had been pressed.
TEST(CaptureDialog, WithoutAnEngineEveryCaptureIsNothingAndTheKeysStay) {
    for (const char* keys : {"c", "C"}) {
        SCOPED_TRACE(keys);
        Session s(KBD, 2, {});
        s.run(support::text(keys), false);
        EXPECT_EQ(capture_trace(s.pc), "BEGIN KEY SWITCHES KEYMAP error END");
        // A far call that nobody answers returns the registers as they went in. AX must therefore
        // be 0 on entry, or the dialog would take its own argument for a caught key.
        for (const pcmodel::FarCall& call : s.pc.far_calls()) {
            if (call.in.bx != ENG_CAPTURE_KEY) continue;
            EXPECT_EQ(call.in.ax, 0);
            EXPECT_EQ(call.out.ax, 0);
            EXPECT_EQ(call.out.dx, 0);
        }
        // With no engine to load from, these are the built-in words. The last three differ from
        // those in \"loaded\", so a run that did use the scripted engine would show here.
        EXPECT_EQ(hex_words(s.program_key_map()),
                  hex_words({0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020}));
        EXPECT_EQ(s.item_text(), "    <;>:<'>");
    }
}

// A keyboard key the engine catches also reaches the BIOS buffer; R would run and end setup,
// T would open the test screen.
TEST(CaptureDialog, CaughtKeyboardKeysNeverReachTheForm) {
    // The scan codes are those of R (0x13) and T (0x14), the two keys that would do visible harm
    // in the form if the dialog left them in the BIOS buffer.
    struct Case {
        const char* what;
        uint8_t count;
        std::vector<uint16_t> captures;
    };
    const Case cases[] = {
        {"one key", 1, {0x0013}},
        {"two keys", 2, {0x0014, 0x0013}},
        {"two keys, the same twice", 2, {0x0013, 0x0013}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(KBD, c.count, c.captures);
        // Replaces the callback set by the Session constructor, so at_captures stays empty in this
        // test. The pushed word has the scan code in the high byte and the character in the low
        // one: 0x13 and 0x72 for r.
        s.engine.on_capture = [](pcmodel::Pc& p, uint16_t scan) {
            if (scan == 0x0013) p.push_key(0x1372);  // r
            if (scan == 0x0014) p.push_key(0x1474);  // t
        };
        s.open_dialog();
        EXPECT_FALSE(s.result.ended) << "R reached the form";
        EXPECT_TRUE(s.engine.calls_of(ENG_KEY_TO_CODE).empty()) << "T reached the form";
        // The Run label must still be in its place, so the form is on the screen and not the test
        // screen.
        EXPECT_EQ(support::row_text(s.pc, 21, LABEL_COL, LABEL_COL + 6), "  Run  ");
    }
}

// Measures on the simulated clock, from a capture to the next engine call that is not part of a
// tone. The tones are passed over because they may come between the capture and the pause.
TEST(CaptureDialog, EveryCaptureIsFollowedByAPauseOf200ms) {
    struct Case {
        const char* what;
        uint8_t interface;
        uint8_t count;
        std::vector<uint16_t> captures;
    };
    const Case cases[] = {
        {"one key", KBD, 1, {0x001E}},
        {"one switch and an alternative", GAME, 1, {0x0010, 0x0020}},
        {"two keys", KBD, 2, {0x001E, 0x001F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s(c.interface, c.count, c.captures);
        s.open_dialog();
        const auto& calls = s.engine.calls;
        size_t captures = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].code != ENG_CAPTURE_KEY) continue;
            ++captures;
            size_t next = i + 1;
            while (next < calls.size() &&
                   (calls[next].code == ENG_SOUND_OPEN || calls[next].code == ENG_PLAY_CODE ||
                    calls[next].code == ENG_SOUND_CLOSE)) {
                ++next;
            }
            // A capture is followed by at least one more call that is no tone, another capture or
            // the reading of the switches. Checking it keeps the index below in range.
            ASSERT_LT(next, calls.size());
            // The division cuts off the fraction, so the two checks accept gaps from 190 ms up to
            // just under 260 ms.
            const uint64_t gap_ms = (calls[next].at_ns - calls[i].at_ns) / 1'000'000;
            EXPECT_GE(gap_ms, 190u) << "after capture " << captures;
            EXPECT_LT(gap_ms, 260u) << "after capture " << captures;
        }
        // Without this count the loop would pass on a run that made no capture at all.
        EXPECT_EQ(captures, c.captures.size());
    }
}

// End to end with the simulated engine, which captures the keys typed (or cap:N tokens).
TEST(CaptureDialogWithTheSimulatedEngine, AssignsThePressedKeys) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* keys;
        const char* keymap;  // the engine's settings afterwards
        const char* shown;   // item 2's value text afterwards
    };
    // A cap:N token gives the mask in decimal: 16 is 0x10 and 32 is 0x20, joined to 0x30 in the
    // fourth word. That case starts from 0x80 there, because the usual value is already 0x30 and a
    // dialog that wrote nothing would pass. In the last case the missing alternative counts as
    // none, so 0x20 stands alone.
    const Case cases[] = {
        {"two keys on the keyboard",
         {},
         "\"c\" \"a\" \"s\"",
         "keymap = 0x0036,0x001E,0x001F,0x0030,0x0010,0x0020",
         "    <A>:<S>"},
        {"the same key twice",
         {},
         "\"c\" \"a\" \"a\"",
         "keymap = 0x0036,0x0027,0x0028,0x0030,0x0010,0x0020",
         "    <;>:<'>"},
        {"one key on the keyboard",
         {{"keys", "1"}},
         "\"c\" \"x\"",
         "keymap = 0x002D,0x0027,0x0028,0x0030,0x0010,0x0020",
         "        <X>"},
        {"one switch and the other as alternative",
         {{"keys", "1"}, {"interface", "1"}, {"keymap", "0x36,0x27,0x28,0x80,0x10,0x20"}},
         "\"c\" cap:16 cap:32",
         "keymap = 0x0036,0x0027,0x0028,0x0030,0x0010,0x0020",
         " Left,Right"},
        {"one switch, the script ends before an alternative",
         {{"keys", "1"}, {"interface", "1"}},
         "\"c\" cap:32",
         "keymap = 0x0036,0x0027,0x0028,0x0020,0x0010,0x0020",
         "      Right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const support::InProcessRun run = support::run_in_process(c.settings, c.keys);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.settings.find(c.keymap), std::string::npos) << run.settings;
        // Stops the case before row 6 is indexed when the run gave too short a screen.
        ASSERT_GT(run.screen.size(), size_t{KEYS_ROW});
        // The prompt's last cell, then the value text.
        EXPECT_NE(run.screen[KEYS_ROW].find(std::string("┘) ") + c.shown), std::string::npos)
            << run.screen[KEYS_ROW];
        EXPECT_NE(run.trace.find("ENG_CAPTURE_END"), std::string::npos);
    }
}

}  // namespace
