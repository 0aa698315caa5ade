/*
 * Checks the way from a key map to the text shown for it, from the parts up to the whole. The
 * first tests give single codes to the functions that name a keyboard key, a switch mask or a
 * character, then come the two helpers that align and close up text in place. The last tests set
 * the program's key map and have the 11-character texts built from it, including the table indexed
 * by key count and interface. Buffers are filled with '#' beforehand in most tests, so that a
 * missing NUL or a write too far becomes visible.
 */
#include "keys/key_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/entry.h"
#include "form/settings_exchange.h"
#include "keys/key_map.h"
#include "pcmodel/pc.h"
#include "support/pc_support.h"

namespace {

std::string hex(uint16_t word) {
    return "0x" + support::hex4(word);
}

// A buffer with a canary behind the room a name may take, so a longer write shows.
struct NameBuffer {
    // Sixteen bytes leave room behind the longest name in the cases, \" Left,Right\" with 11
    // characters and its NUL, so some canary bytes remain to be checked.
    char text[16];
    NameBuffer() { std::memset(text, '#', sizeof text); }
    // Callers pass the length plus one, the first byte behind the NUL. For \"<Q>\" that is 4, so
    // bytes 4 to 15 must still hold '#'.
    bool canary_intact(size_t from) const {
        for (size_t i = from; i < sizeof text; ++i) {
            if (text[i] != '#') return false;
        }
        return true;
    }
};

struct NameCase {
    uint16_t code;
    uint16_t count;
    const char* name;  // nullptr: no name
};

// Each case through a namer: its name and length, nothing written past the NUL, or no name.
template <size_t N>
void check_names(const NameCase (&cases)[N], uint16_t (*namer)(uint16_t, char*, uint16_t)) {
    for (const NameCase& c : cases) {
        NameBuffer out;
        const uint16_t length = namer(c.code, out.text, c.count);
        const std::string what = hex(c.code) + " count " + std::to_string(c.count);
        // For a code without a name only the returned 0 counts; what the buffer holds then is not
        // laid down.
        if (c.name == nullptr) {
            EXPECT_EQ(length, 0) << what;
            continue;
        }
        // The returned length is checked apart from the text, since callers may rely on it without
        // measuring the string again.
        EXPECT_EQ(length, std::strlen(c.name)) << what;
        EXPECT_STREQ(out.text, c.name) << what;
        EXPECT_TRUE(out.canary_intact(length + 1)) << what;
    }
}

// The names here have at most five characters, so two of them and a colon fill the 11 places of a
// key text exactly. A code gets a name only as a whole word: 0x0110 and 0x0E10 end in the code of
// Q but have none. The extended keys 0xE01D and 0xE038 are named for one key and refused for two.
TEST(KeyNames, KeyboardCodes) {
    const NameCase cases[] = {
        {0x0010, 1, "<Q>"},
        {0x0002, 2, "<1>"},
        {0x000D, 1, "<=>"},
        {0x001B, 2, "<]>"},
        {0x0027, 2, "<;>"},
        {0x0028, 2, "<'>"},
        {0x0029, 1, "<`>"},
        {0x002B, 1, "<\\>"},
        {0x0035, 1, "</>"},
        {0x003B, 1, "<F1>"},
        {0x0044, 2, "<F10>"},
        {0x0057, 1, "<F11>"},
        {0x0058, 2, "<F12>"},
        {0x0036, 1, "R_Shf"},
        {0x002A, 2, "L_Shf"},
        {0x001D, 1, "L_Ctl"},
        {0x0038, 1, "L_Alt"},
        {0x0039, 2, "SPACE"},
        {0x000E, 1, "BkSpc"},
        {0x003A, 1, "CapLk"},
        {0x000F, 2, "Tab"},
        {0xE01D, 1, "R_Ctl"},
        {0xE038, 1, "R_Alt"},
        // No name: nothing assigned, keys the engine keeps for itself, break codes,
        // extended keys in two-key mode or without a name, other prefixes.
        {0x0000, 1, nullptr},
        {0x0001, 1, nullptr},
        {0x001C, 1, nullptr},
        {0x0047, 1, nullptr},
        {0x0048, 1, nullptr},
        {0x0049, 2, nullptr},
        {0x0046, 1, nullptr},
        {0x004A, 1, nullptr},
        {0x0045, 1, nullptr},
        {0x0059, 1, nullptr},
        {0x0011 | 0x80, 1, nullptr},
        {0xE01D, 2, nullptr},
        {0xE038, 2, nullptr},
        {0xE01C, 1, nullptr},
        {0xE01C, 2, nullptr},
        {0xE09D, 1, nullptr},
        {0x0110, 1, nullptr},
        {0xE110, 1, nullptr},
        {0x0E10, 1, nullptr},
    };
    check_names(cases, keyboard_key_name);
}

// Bits 0x10 and 0x40 stand for the left side, 0x20 and 0x80 for the right. With one key a mask
// with both sides is named as both, so 0x90 gives \" Left,Right\", while with two keys it has no
// name, as dot and dash need one side each. The low nibble is ignored: 0x1F is left, 0x0F is
// nothing.
TEST(KeyNames, SwitchMasks) {
    const NameCase cases[] = {
        {0x10, 1, " Left"},
        {0x40, 1, " Left"},
        {0x50, 1, " Left"},
        {0x20, 1, "Right"},
        {0x80, 1, "Right"},
        {0x30, 1, " Left,Right"},
        {0x90, 1, " Left,Right"},
        {0xF0, 1, " Left,Right"},
        {0x1F, 1, " Left"},
        {0x05, 1, nullptr},
        {0x0F, 1, nullptr},
        {0x00, 1, nullptr},
        {0x10, 2, " Left"},
        {0x40, 2, " Left"},
        {0x20, 2, "Right"},
        {0x80, 2, "Right"},
        {0x2F, 2, "Right"},
        {0x30, 2, nullptr},
        {0x90, 2, nullptr},
        {0x60, 2, nullptr},
        {0x05, 2, nullptr},
        {0x00, 2, nullptr},
        // Only the low byte's high nibble names a side.
        {0x0100, 1, nullptr},
        {0x0F00, 2, nullptr},
    };
    check_names(cases, switch_key_name);
}

// Only the low byte is used, so 0x3B3D gives \"<=>\". Values below 0x20 are taken as function key
// numbers and written in decimal: 0x1F becomes \"<F31>\". There is no refusal here, even 0 gives a
// name; sorting out codes is left to the caller.
TEST(KeyNames, BracketNames) {
    const struct {
        uint16_t character;
        const char* name;
    } cases[] = {
        {';', "<;>"}, {'Q', "<Q>"}, {' ', "< >"},  {0xFF, "<\xFF>"}, {0x3B3D, "<=>"},
        {1, "<F1>"},  {9, "<F9>"},  {10, "<F10>"}, {0x1F, "<F31>"},  {0, "<F0>"},
    };
    for (const auto& c : cases) {
        NameBuffer out;
        const uint16_t length = bracket_key_name(c.character, out.text);
        EXPECT_EQ(length, std::strlen(c.name)) << hex(c.character);
        EXPECT_STREQ(out.text, c.name) << hex(c.character);
        EXPECT_TRUE(out.canary_intact(length + 1)) << hex(c.character);
    }
}

// Works in place. A shorter text moves right behind blanks, so \"<;>\" in 5 becomes \"  <;>\"; a
// longer one loses its end, not its start, so \" Left,Right\" in 5 becomes \" Left\".
TEST(KeyNames, RightAlignCutsAndPads) {
    const struct {
        const char* text;
        uint16_t width;
        const char* result;
    } cases[] = {
        {"<;>", 5, "  <;>"},
        {"R_Shf", 5, "R_Shf"},
        {"R_Shf", 11, "      R_Shf"},
        {" Left,Right", 5, " Left"},
        {"", 3, "   "},
        {"ab", 0, ""},
        {"abc", 1, "a"},
    };
    for (const auto& c : cases) {
        char text[16];
        // With '#' behind the text, the function has to write a NUL at the new end itself when the
        // text grows, or the comparison fails.
        std::memset(text, '#', sizeof text);
        std::strcpy(text, c.text);
        right_align(text, c.width);
        EXPECT_STREQ(text, c.result) << '"' << c.text << "\" in " << c.width;
    }
}

// The blanks among the first n characters move to the front and the others keep their order, with
// the length unchanged. \"  <;>:  <'>\" has four blanks in 11 places and becomes \"    <;>:<'>\".
// This is how two names padded to five places each end up as one right-aligned text.
TEST(KeyNames, SqueezeBlanksKeepsOrderAndWhatLiesBehind) {
    const struct {
        const char* text;
        uint16_t n;
        const char* result;
    } cases[] = {
        {"  <;>:  <'>", 11, "    <;>:<'>"},
        {" Left:Right", 11, " Left:Right"},
        {"a b c", 5, "  abc"},
        {"ab  ", 4, "  ab"},
        {"     ", 5, "     "},
        {"abc", 3, "abc"},
        {"a b cd e", 5, "  abcd e"},  // only the first n characters take part
    };
    for (const auto& c : cases) {
        char text[16];
        std::strcpy(text, c.text);
        squeeze_blanks(text, c.n);
        EXPECT_STREQ(text, c.result) << '"' << c.text << "\" over " << c.n;
    }
}

// Builds key texts from key maps placed straight into key_map.
class KeyTexts : public ::testing::Test {
  protected:
    // The Pc is made the active machine before the program's state is set up, so that the tests do
    // not work on a machine left by an earlier one.
    void SetUp() override {
        pc_.activate();
        start_from_loaded_state();
    }
    pcmodel::Pc pc_;
};

TEST_F(KeyTexts, BuiltInKeyMapGivesAllTwentyTexts) {
    // The texts are built when the settings are loaded, engine or not.
    load_settings();
    for (uint16_t interface = 0; interface < INTERFACE_COUNT; ++interface) {
        // Interface 0 is the keyboard. The others share the same switch words and therefore show
        // the same text.
        const bool keyboard = interface == 0;
        EXPECT_STREQ(key_texts[key_text_index(1, interface)],
                     keyboard ? "      R_Shf" : " Left,Right")
            << "one key, interface " << interface;
        EXPECT_STREQ(key_texts[key_text_index(2, interface)],
                     keyboard ? "    <;>:<'>" : " Left:Right")
            << "two keys, interface " << interface;
    }
    // The corners fix the layout of the table: (count - 1) * 10 + interface, so entries 0 to 9 are
    // for one key and 10 to 19 for two.
    EXPECT_EQ(key_text_index(1, 0), 0);
    EXPECT_EQ(key_text_index(1, 9), 9);
    EXPECT_EQ(key_text_index(2, 0), 10);
    EXPECT_EQ(key_text_index(2, 9), 19);
}

TEST_F(KeyTexts, AssignmentsAndTheirTexts) {
    // One key reads the first word on the keyboard and the fourth on a switch interface; two keys
    // read the second and third, or the fifth and sixth. If either of two keys has no name the
    // whole text is \" Undefined \", with no half of it shown: 0x0027 with 0x0000 does not give
    // \"<;>\".
    const struct {
        KeyMap map;
        uint16_t count;
        uint16_t interface;
        const char* text;
    } cases[] = {
        {{0x0036, 0, 0, 0, 0, 0}, 1, 0, "      R_Shf"},
        {{0xE01D, 0, 0, 0, 0, 0}, 1, 0, "      R_Ctl"},
        {{0x0044, 0, 0, 0, 0, 0}, 1, 0, "      <F10>"},
        {{0x003B, 0, 0, 0, 0, 0}, 1, 0, "       <F1>"},
        {{0x0057, 0, 0, 0, 0, 0}, 1, 0, "      <F11>"},
        {{0x0027, 0, 0, 0, 0, 0}, 1, 0, "        <;>"},
        {{0x0048, 0, 0, 0, 0, 0}, 1, 0, " Undefined "},
        {{0x0001, 0, 0, 0, 0, 0}, 1, 0, " Undefined "},
        {{0x001C, 0, 0, 0, 0, 0}, 1, 0, " Undefined "},
        {{0xE01C, 0, 0, 0, 0, 0}, 1, 0, " Undefined "},
        {{0x0000, 0, 0, 0x30, 0, 0}, 1, 0, " Undefined "},
        {{0, 0x0027, 0x0028, 0, 0, 0}, 2, 0, "    <;>:<'>"},
        {{0, 0x001A, 0x001B, 0, 0, 0}, 2, 0, "    <[>:<]>"},
        {{0, 0x0044, 0x0043, 0, 0, 0}, 2, 0, " <F10>:<F9>"},
        {{0, 0x002A, 0x0036, 0, 0, 0}, 2, 0, "L_Shf:R_Shf"},
        {{0, 0x000F, 0x0039, 0, 0, 0}, 2, 0, "  Tab:SPACE"},
        {{0, 0xE01D, 0x0036, 0, 0, 0}, 2, 0, " Undefined "},
        {{0, 0x0036, 0xE038, 0, 0, 0}, 2, 0, " Undefined "},
        {{0, 0x0027, 0x0000, 0, 0, 0}, 2, 0, " Undefined "},
        {{0, 0, 0, 0x90, 0, 0}, 1, 3, " Left,Right"},
        {{0, 0, 0, 0x40, 0, 0}, 1, 1, "       Left"},
        {{0, 0, 0, 0x80, 0, 0}, 1, 9, "      Right"},
        {{0, 0, 0, 0x05, 0, 0}, 1, 2, " Undefined "},
        {{0, 0, 0, 0, 0x10, 0x80}, 2, 6, " Left:Right"},
        {{0, 0, 0, 0, 0x20, 0x10}, 2, 6, " Right:Left"},
        {{0, 0, 0, 0, 0x30, 0x20}, 2, 4, " Undefined "},
        {{0, 0, 0, 0, 0x10, 0x05}, 2, 5, " Undefined "},
        // The keyboard words serve only the keyboard, the switch words every switch interface.
        {{0x0036, 0x0027, 0x0028, 0x0000, 0x0000, 0x0000}, 1, 1, " Undefined "},
        {{0x0000, 0x0000, 0x0000, 0x0030, 0x0010, 0x0020}, 2, 0, " Undefined "},
    };
    for (const auto& c : cases) {
        key_map() = c.map;
        // Room for the 11 characters, the NUL and three more bytes that must stay as they are.
        char out[KEY_TEXT_WIDTH + 4];
        std::memset(out, '#', sizeof out);
        const uint16_t result = build_key_text(c.count, c.interface, out);
        const std::string what = "count " + std::to_string(c.count) + " interface " +
                                 std::to_string(c.interface) + " words " + hex(c.map.kbd_single) +
                                 ' ' + hex(c.map.kbd_dot) + ' ' + hex(c.map.kbd_dash) + ' ' +
                                 hex(c.map.sw_single) + ' ' + hex(c.map.sw_dot) + ' ' +
                                 hex(c.map.sw_dash);
        EXPECT_STREQ(out, c.text) << what;
        // The return value tells the caller whether the assignment is usable: 0 goes with \"
        // Undefined \", 1 with a real text.
        EXPECT_EQ(result, std::strcmp(c.text, " Undefined ") == 0 ? 0 : 1) << what;
        // The first byte behind the NUL, so a text of 12 characters would be noticed.
        EXPECT_EQ(out[KEY_TEXT_WIDTH + 1], '#') << what;
    }
}

}  // namespace
