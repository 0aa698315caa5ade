/*
 * Checks the key functions against the keyboard buffer of a model PC, which the fixture activates
 * and prepares with init_display before each test. Most tests push key words straight into the
 * buffer; where waiting matters, a host counts the idle polls and may type a key during one.
 * read_key and peek_key work with raw key words, while get_key turns them into characters.
 */
#include "screen/keyboard.h"

#include <gtest/gtest.h>

#include "pcmodel/pc.h"
#include "screen/screen_state.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        pc.activate();
        init_display();
    }
    Pc pc{Profile::vga};
};

struct KeyCase {
    const char* what;
    uint16_t key_word;
    uint16_t result;
};

// A low byte other than zero is the result, with a to z made upper case: 0x2C7A gives 0x7A, then
// 0x5A, which is 90. A low byte of zero returns the whole word, so Up stays 0x4800.
TEST_F(Keyboard, GetKeyGivesTheCharacterOrTheWholeKeyWord) {
    const KeyCase cases[] = {
        {"a", 0x1E61, 65},
        {"A", 0x1E41, 65},
        {"z", 0x2C7A, 90},
        {"`", 0x2960, 96},   // just below a
        {"{", 0x1A7B, 123},  // just above z
        {"Enter", 0x1C0D, 13},
        {"Esc", 0x011B, 27},
        {"Backspace", 0x0E08, 8},
        {"Tab", 0x0F09, 9},
        {"Ctrl-A", 0x1E01, 1},
        {"digit 1", 0x0231, '1'},
        {"Up", 0x4800, 0x4800},
        {"Down", 0x5000, 0x5000},
        {"Shift-Tab", 0x0F00, 0x0F00},
        {"F1", 0x3B00, 0x3B00},
        {"Alt-X", 0x2D00, 0x2D00},
        {"character 130", 0x0082, 130},
        {"character 224 keeps bit 0x20", 0x00E0, 224},
        {"character 255", 0x00FF, 255},
        {"grey + with its scan code", 0x4E2B, '+'},
        {"Ctrl-Break", 0x0000, 0x0000},
    };
    for (const KeyCase& c : cases) {
        ASSERT_TRUE(pc.push_key(c.key_word));
        EXPECT_EQ(get_key(), c.result) << c.what;
        EXPECT_TRUE(pc.keyboard_empty()) << c.what;
    }
}

TEST_F(Keyboard, PeekKeyReportsTheWaitingWordAndLeavesIt) {
    EXPECT_EQ(peek_key(), 0);
    pc.push_key(0x1E61);
    pc.push_key(0x3B00);
    EXPECT_EQ(peek_key(), 0x1E61);  // not mapped
    EXPECT_EQ(peek_key(), 0x1E61);
    EXPECT_EQ(read_key(), 0x1E61);
    EXPECT_EQ(peek_key(), 0x3B00);
    EXPECT_EQ(read_key(), 0x3B00);
    EXPECT_EQ(peek_key(), 0);
}

// Zero already means an empty buffer to a caller of peek_key, so a waiting word of zero is
// reported as 1. Only read_key gives its true value.
TEST_F(Keyboard, AWaitingKeyWordOfZeroPeeksAsOne) {
    pc.push_key(0x0000);
    EXPECT_EQ(peek_key(), 1);
    EXPECT_FALSE(pc.keyboard_empty());
    EXPECT_EQ(read_key(), 0);
}

TEST_F(Keyboard, PeekKeyEnablesInterrupts) {
    machine::disable_interrupts();
    peek_key();
    EXPECT_TRUE(pc.interrupts_enabled());
}

TEST_F(Keyboard, ReadKeyGivesTheWordUnchanged) {
    pc.push_key(0x1E61);
    EXPECT_EQ(read_key(), 0x1E61);
}

TEST_F(Keyboard, GetKeyWaitsForAKey) {
    support::LambdaHost host;
    int idle_polls = 0;
    host.on_idle = [&](Pc& p) {
        // The key arrives at exactly the 100th poll, so the count below also shows that get_key
        // stops polling once it has one.
        if (++idle_polls == 100) p.type_key(0x1F73);
    };
    pc.set_host(&host);
    uint16_t key = 0;
    const pcmodel::RunResult result = pc.run([&] { key = get_key(); });
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(key, 'S');
    EXPECT_EQ(idle_polls, 100);
    // The host is local while the PC belongs to the fixture and outlives it, so the pointer must
    // be cleared here.
    pc.set_host(nullptr);
}

TEST_F(Keyboard, FlushKeysEmptiesTheBuffer) {
    // Fifteen is the most that the BIOS ring of 16 words can hold, because a completely filled
    // ring would look empty.
    for (uint16_t k = 0; k < 15; ++k) ASSERT_TRUE(pc.push_key(static_cast<uint16_t>(0x1E61 + k)));
    flush_keys();
    EXPECT_TRUE(pc.keyboard_empty());
    EXPECT_EQ(peek_key(), 0);
}

TEST_F(Keyboard, FlushKeysOnAnEmptyBufferReturnsAtOnce) {
    support::LambdaHost host;
    int idle_polls = 0;
    host.on_idle = [&](Pc&) { ++idle_polls; };
    pc.set_host(&host);
    // An unchanged head shows that nothing was taken from the empty buffer.
    const uint16_t head = support::bios_word(pc, bios_data::keyboard_head);
    flush_keys();
    EXPECT_EQ(idle_polls, 1);  // one look, then done
    EXPECT_EQ(support::bios_word(pc, bios_data::keyboard_head), head);
    pc.set_host(nullptr);
}

}  // namespace
