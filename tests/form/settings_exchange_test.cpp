// What setup takes from the engine's answers, what it refuses, and the paths it hands back.
#include "form/settings_exchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "form/engine_buffers.h"
#include "form/form_items.h"
#include "form/values.h"
#include "form_fixture.h"
#include "keys/key_map.h"
#include "pcmodel/pc.h"

namespace {

using form_test::TestEngine;
using form_test::text_bytes;
using form_test::value_text;
using pcmodel::Pc;

// The text must be no longer than the width: `width - text.size()` is unsigned, so a longer text
// would wrap to a huge count and the string constructor would throw. "C:\" at width 18 gets 15
// blanks in front.
std::string right_aligned(const std::string& text, size_t width) {
    return std::string(width - text.size(), ' ') + text;
}

// One row per engine answer. `bytes` must not be empty, because the failure message looks at its
// last byte.
struct TextCase {
    uint16_t operation;
    std::vector<uint8_t> bytes;  // what the engine writes into the 80-byte buffer
    int16_t item;
    const char* shown;  // the item's text afterwards, without its leading blanks
};

// The rows mark the edges of the length checks. A directory of 2 or 18 characters is taken, one of
// 0, 1 or 19 is not. Among the names, those of 7 characters are taken and cut to their first
// three, even "XYZ1234", which has no extension; lengths 2, 3, 6 and 8 leave the built-in name.
TEST(EngineTexts, AcceptedAndRefusedByLength) {
    const std::string eighty(80, 'A');
    const TextCase cases[] = {
        {ENG_GET_DIRECTORY, text_bytes("C:"), item::directory, "C:\\"},
        {ENG_GET_DIRECTORY, text_bytes("C:\\"), item::directory, "C:\\"},
        {ENG_GET_DIRECTORY, text_bytes("AB"), item::directory, "AB"},
        {ENG_GET_DIRECTORY, text_bytes("A"), item::directory, "C:\\TAPKY"},
        {ENG_GET_DIRECTORY, text_bytes(""), item::directory, "C:\\TAPKY"},
        {ENG_GET_DIRECTORY, text_bytes("D:\\KEYS\\MORSE\\TAPI"), item::directory,
         "D:\\KEYS\\MORSE\\TAPI"},  // 18
        {ENG_GET_DIRECTORY, text_bytes("D:\\KEYS\\MORSE\\TAPIK"), item::directory,
         "C:\\TAPKY"},  // 19
        {ENG_GET_DIRECTORY, std::vector<uint8_t>(eighty.begin(), eighty.end()), item::directory,
         "C:\\TAPKY"},  // no zero inside the buffer
        {ENG_GET_PROGRAM_NAME, text_bytes("ABC.EXE"), item::program_name, "ABC"},
        {ENG_GET_PROGRAM_NAME, text_bytes("XYZ1234"), item::program_name, "XYZ"},
        {ENG_GET_PROGRAM_NAME, text_bytes("AB.EXE"), item::program_name, "TPK"},
        {ENG_GET_PROGRAM_NAME, text_bytes("ABCD.EXE"), item::program_name, "TPK"},
        {ENG_GET_PROGRAM_NAME, text_bytes("ABC"), item::program_name, "TPK"},
        {ENG_GET_PROGRAM_NAME, text_bytes("C:"), item::program_name, "TPK"},
        {ENG_GET_PROGRAM_NAME, std::vector<uint8_t>(eighty.begin(), eighty.end()),
         item::program_name, "TPK"},
        {ENG_GET_MACRO_NAME, text_bytes("QRS.TPM"), item::macro_name, "QRS"},
        {ENG_GET_MACRO_NAME, text_bytes("QR.TPM"), item::macro_name, "DEF"},
        {ENG_GET_MACRO_NAME, std::vector<uint8_t>(eighty.begin(), eighty.end()), item::macro_name,
         "DEF"},
    };
    // Each row opens the form anew, so a refused text has to show the built-in value and not one
    // taken by the row before.
    for (const TextCase& c : cases) {
        Pc pc;
        TestEngine engine;
        engine.writes[c.operation] = c.bytes;
        form_test::open_form(pc, &engine);
        // The message leaves out a closing zero byte if there is one; the 80-byte answers have
        // none and are printed whole.
        const std::string what =
            "operation " + std::to_string(c.operation) + " text of " +
            std::to_string(c.bytes.size()) + " bytes \"" +
            std::string(c.bytes.begin(), c.bytes.end() - (c.bytes.back() == 0 ? 1 : 0)) + '"';
        // The directory is held right-aligned in 18 columns, the two names in 11, so the expected
        // text is padded to match its field.
        const size_t width = c.item == item::directory ? 18 : 11;
        EXPECT_EQ(value_text(c.item), right_aligned(c.shown, width)) << what;
        EXPECT_EQ(std::string(text_field_of(c.item).live_text), right_aligned(c.shown, width))
            << what;
        // The other two keep their built-in texts.
        for (int16_t other = item::directory; other <= item::macro_name; ++other) {
            // The loop counts through the item numbers, which works because directory, program
            // name and macro name follow one another. The row's own item was checked above.
            if (other == c.item) continue;
            const char* built_in = other == item::directory      ? "C:\\TAPKY"
                                   : other == item::program_name ? "TPK"
                                                                 : "DEF";
            EXPECT_EQ(value_text(other),
                      right_aligned(built_in, other == item::directory ? 18 : 11))
                << what << ", item " << other;
        }
    }
}

// Calls the store step directly on a form without an engine, so the return value can be seen: 1
// for a text taken, 0 for one refused. "ABCDEFG.EXE" fails at 11 characters and ".TPM" at 4.
TEST(EngineTexts, StoreSaysWhetherItTookTheText) {
    Pc pc;
    form_test::open_form(pc, nullptr);
    const struct {
        const char* text;
        int16_t item;
        uint16_t stored;
    } cases[] = {
        {"C:", item::directory, 1},         {"A", item::directory, 0},
        {"ABC.EXE", item::program_name, 1}, {"ABCDEFG.EXE", item::program_name, 0},
        {"ABC.TPM", item::macro_name, 1},   {".TPM", item::macro_name, 0},
    };
    for (const auto& c : cases) {
        // The buffer has one byte more than the engine's text and starts zeroed. `copy` adds no
        // terminator, so the text ends only because of the zeros left behind it.
        char text[ENGINE_TEXT_BYTES + 1] = {};
        std::string(c.text).copy(text, ENGINE_TEXT_BYTES);
        EXPECT_EQ(store_engine_text(text, c.item), c.stored) << c.text;
    }
}

// Interface and key count are judged separately: {9, 3, 0} takes interface 9 but keeps the
// built-in count 2, while {10, 1, 1} keeps interface 0 and takes the count 1. The key text has to
// follow the pair that results, not the pair the engine gave.
TEST(EngineSwitches, CountsAndInterfacesWithoutATextAreNotTaken) {
    const struct {
        std::vector<uint8_t> loaded;  // interface, key count, pacing
        int16_t interface;
        int16_t count;
        const char* interface_text;
        const char* key_text;
    } cases[] = {
        {{3, 1, 1}, 3, 1, "       COM2", " Left,Right"},
        {{10, 1, 1}, 0, 1, "        KBD", "      R_Shf"},
        {{12, 7, 1}, 0, 2, "        KBD", "    <;>:<'>"},
        {{255, 0, 0}, 0, 2, "        KBD", "    <;>:<'>"},
        {{9, 3, 0}, 9, 2, "       LPT4", " Left:Right"},
        {{1, 255, 1}, 1, 2, "       GAME", " Left:Right"},
    };
    for (const auto& c : cases) {
        Pc pc;
        TestEngine engine;
        engine.writes[ENG_GET_SWITCHES] = c.loaded;
        form_test::open_form(pc, &engine);
        const std::string what =
            "interface " + std::to_string(c.loaded[0]) + " count " + std::to_string(c.loaded[1]);
        EXPECT_EQ(key_interface, c.interface) << what;
        EXPECT_EQ(key_count, c.count) << what;
        EXPECT_EQ(value_text(item::interface), c.interface_text) << what;
        EXPECT_EQ(value_text(item::key_count), "          " + std::to_string(c.count)) << what;
        EXPECT_EQ(value_text(item::keys), c.key_text) << what;
    }
}

// The form opens with interface 6 and one key, which differ from the built-in 0 and 2. Refused
// answers later on must therefore leave the last accepted values in place, not bring back the
// built-in ones.
TEST(EngineSwitches, AnswersAfterASwitchChangeKeepThePreviousValues) {
    Pc pc;
    TestEngine engine;
    engine.writes[ENG_GET_SWITCHES] = {6, 1, 1};
    form_test::open_form(pc, &engine);
    draw_screen();
    // Set after opening, so these bytes can matter only to reads from here on. 11 and 5 are both
    // out of range, while the pacing byte 0 agrees with the commit below.
    engine.writes[ENG_GET_SWITCHES] = {11, 5, 0};
    commit_value(item::pacing, NO);
    EXPECT_EQ(key_interface, 6);
    EXPECT_EQ(key_count, 1);
    EXPECT_EQ(code_pacing, 0);
    EXPECT_EQ(value_text(item::interface), "       LPT1");
    EXPECT_EQ(value_text(item::keys), " Left,Right");
    EXPECT_EQ(value_text(item::pacing), "         No");
    const auto set = engine.calls_of(ENG_SET_SWITCHES);
    ASSERT_EQ(set.size(), 1u);
    // The switch call carries the interface in ax, the key count in cx and the pacing in dx, so
    // changing the pacing sends all three again.
    EXPECT_EQ(set[0].ax, 6);
    EXPECT_EQ(set[0].cx, 1);
    EXPECT_EQ(set[0].dx, 0);
}

// The engine is given a speed of 30 and interface 2, both unlike the built-in 12 and KBD, so a
// setting read in spite of the zero answer would show in the texts as well as in the recorded
// calls.
TEST(EngineLink, AnAttachAnswerOfZeroKeepsTheBuiltInSettings) {
    Pc pc;
    TestEngine engine;
    engine.answers[ENG_ATTACH] = 0;
    engine.answers[ENG_GET_WPM] = 30;
    engine.writes[ENG_GET_SWITCHES] = {2, 1, 0};
    // The key assignment is read whether the settings are or not.
    engine.writes[ENG_GET_KEYMAP] = form_test::word_bytes({0x0039, 0x0010, 0x0011, 0, 0, 0});
    form_test::open_form(pc, &engine);
    EXPECT_EQ(engine_present, 0);
    EXPECT_TRUE(engine.calls_of(ENG_GET_WPM).empty());
    EXPECT_TRUE(engine.calls_of(ENG_GET_SWITCHES).empty());
    EXPECT_EQ(value_text(item::wpm), "         12");
    EXPECT_EQ(value_text(item::interface), "        KBD");
    // With two keyboard keys the second and third words of the key map count, here 0x0010 and
    // 0x0011, the scan codes of Q and W. This shows that the engine's map was really taken.
    EXPECT_EQ(value_text(item::keys), "    <Q>:<W>");
    EXPECT_EQ(engine.calls_of(ENG_GET_KEYMAP).size(), 1u);
    EXPECT_EQ(engine.calls_of(ENG_GET_DISPLAY).size(), 1u);
}

TEST(EngineLink, ElementAddressComesFromBothWordsOfTheAnswer) {
    Pc pc;
    TestEngine engine;
    // The high word is the segment and the low word the offset, so 0x0A000008 must come apart as
    // 0A00:0008.
    engine.answers[ENG_GET_ELEMENT_PTR] = 0x0A000008;
    form_test::open_form(pc, &engine);
    EXPECT_EQ(element_ptr.segment, 0x0A00);
    EXPECT_EQ(element_ptr.offset, 0x0008);
}

// Leading blanks of both fields are dropped, and a backslash is put in only where the directory
// does not end in one: "C:\" gives "C:\ABC.TPM", not two backslashes. A blank directory still gets
// the separator.
TEST(Paths, DirectoryNameAndExtension) {
    const struct {
        const char* directory;
        const char* name;
        const char* extension;
        const char* path;
    } cases[] = {
        {"          C:\\TAPKY", "        TPK", ".EXE", "C:\\TAPKY\\TPK.EXE"},
        {"               C:\\", "        ABC", ".TPM", "C:\\ABC.TPM"},
        {"                  ", "        TPK", ".EXE", "\\TPK.EXE"},
        {"                AB", "        TPK", ".EXE", "AB\\TPK.EXE"},
        {"D:\\KEYS\\MORSE\\TAPI", "        XYZ", ".TPM", "D:\\KEYS\\MORSE\\TAPI\\XYZ.TPM"},
    };
    for (const auto& c : cases) {
        char out[PATH_BYTES];
        // Filling the buffer with '#' makes a missing terminator visible, since the comparison
        // would then run on into the filler.
        std::fill(std::begin(out), std::end(out), '#');
        build_path(c.directory, c.name, out, c.extension);
        EXPECT_STREQ(out, c.path) << '"' << c.directory << "\" \"" << c.name << '"';
    }
}

TEST(Paths, ADirectoryChangeSendsBothPathsANameChangeOnlyItsOwn) {
    Pc pc;
    TestEngine engine;
    form_test::open_form(pc, &engine);
    draw_screen();
    // The path calls pass an offset in ax, not the text itself. This reads the emulated data
    // segment from there up to the first zero byte.
    auto path_at = [&](uint16_t offset) {
        std::string out;
        for (uint8_t b; (b = pc.memory().read8(pcmodel::DATA_SEGMENT, offset)) != 0; ++offset) {
            out += static_cast<char>(b);
        }
        return out;
    };

    // Drops the calls made while opening and drawing, so the counts below belong to the commit
    // alone.
    engine.calls.clear();
    // The new text goes straight into the live field. `copy` writes exactly 18 characters and no
    // terminator, so the padding is needed to cover the old text completely.
    right_aligned("D:\\KY", 18).copy(text_fields[0].live_text, 18);
    commit_value(item::directory, form_items[item::directory].value);
    auto program = engine.calls_of(ENG_SET_PROGRAM_PATH);
    auto macro = engine.calls_of(ENG_SET_MACRO_PATH);
    ASSERT_EQ(program.size(), 1u);
    ASSERT_EQ(macro.size(), 1u);
    // Both paths are read after the commit has finished, so they must lie in separate places; with
    // one shared buffer the program path would read as the macro path.
    EXPECT_EQ(path_at(program[0].ax), "D:\\KY\\TPK.EXE");
    EXPECT_EQ(path_at(macro[0].ax), "D:\\KY\\DEF.TPM");

    engine.calls.clear();
    right_aligned("QQQ", 11).copy(text_fields[2].live_text, 11);
    commit_value(item::macro_name, form_items[item::macro_name].value);
    EXPECT_TRUE(engine.calls_of(ENG_SET_PROGRAM_PATH).empty());
    macro = engine.calls_of(ENG_SET_MACRO_PATH);
    ASSERT_EQ(macro.size(), 1u);
    // The directory is still the one from the first commit, so the macro path must be built from
    // the current fields and not from the built-in directory.
    EXPECT_EQ(path_at(macro[0].ax), "D:\\KY\\QQQ.TPM");
}

}  // namespace
