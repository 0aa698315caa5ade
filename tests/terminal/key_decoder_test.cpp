#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pc_support.h"

namespace {

using terminal::KeyDecoder;

// Decodes everything fed, deciding held bytes as a silence would.
std::vector<uint16_t> decode(KeyDecoder& decoder) {
    std::vector<uint16_t> keys;
    uint16_t key = 0;
    for (;;) {
        KeyDecoder::Result r = decoder.next(key);
        if (r == KeyDecoder::Result::held) r = decoder.next(key, true);
        if (r != KeyDecoder::Result::key) break;
        keys.push_back(key);
    }
    return keys;
}

std::string words(const std::vector<uint16_t>& keys) {
    std::string out;
    for (uint16_t k : keys) {
        // Appended, not "" + string: that trips GCC 12's false -Wrestrict (GCC bug 105329).
        if (!out.empty()) out += ' ';
        out += support::hex4(k);
    }
    return out;
}

std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x21 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

struct KeyCase {
    const char* terminal;
    std::string bytes;
    std::vector<uint16_t> keys;
};

const KeyCase key_cases[] = {
    // Characters of the US layout, with and without Shift.
    {"any", "a", {0x1E61}},
    {"any", "A", {0x1E41}},
    {"any", "z", {0x2C7A}},
    {"any", "1", {0x0231}},
    {"any", "!", {0x0221}},
    {"any", "0", {0x0B30}},
    {"any", ")", {0x0B29}},
    {"any", ";", {0x273B}},
    {"any", ":", {0x273A}},
    {"any", "'", {0x2827}},
    {"any", "\"", {0x2822}},
    {"any", ",", {0x332C}},
    {"any", "/", {0x352F}},
    {"any", "?", {0x353F}},
    {"any", "`", {0x2960}},
    {"any", "~", {0x297E}},
    {"any", "\\", {0x2B5C}},
    {"any", "=", {0x0D3D}},
    {"any", " ", {0x3920}},
    // Keys that make control characters.
    {"any", "\r", {0x1C0D}},
    {"any", "\t", {0x0F09}},
    {"xterm", "\x7f", {0x0E08}},
    {"xterm ^H", "\x08", {0x0E08}},
    {"any", "\x1b", {0x011B}},
    {"any", "\x01", {0x1E01}},
    {"any", "\x1a", {0x2C1A}},
    {"any", "\x03", {0x2E03}},
    {"any", "\n", {0x240A}},
    {"any", "\x1c", {0x0000}},  // Ctrl-\ stands for Ctrl-Break
    {"any", std::string("\0", 1), {0x0300}},
    // Alt+key as Esc before it (xterm's metaSendsEscape, tmux, rxvt, the Linux console).
    {"any", "\x1bx", {0x2D00}},
    {"any", "\x1bX", {0x2D00}},
    {"any",
     "\x1b"
     "a",
     {0x1E00}},
    {"any",
     "\x1b"
     "1",
     {0x7800}},
    {"any",
     "\x1b"
     "0",
     {0x8100}},
    {"any", "\x1b-", {0x8200}},
    {"any", "\x1b=", {0x8300}},
    {"any", "\x1b\r", {0x1C00}},
    {"any", "\x1b[", {0x1A00}},  // Alt-[ when nothing follows
    {"any", "\x1bO", {0x1800}},  // Alt-O when nothing follows
    // xterm.
    {"xterm", "\x1b[A", {0x4800}},
    {"xterm", "\x1b[B", {0x5000}},
    {"xterm", "\x1b[C", {0x4D00}},
    {"xterm", "\x1b[D", {0x4B00}},
    {"xterm app", "\x1bOA", {0x4800}},
    {"xterm app", "\x1bOD", {0x4B00}},
    {"xterm", "\x1b[H", {0x4700}},
    {"xterm", "\x1b[F", {0x4F00}},
    {"xterm app", "\x1bOH", {0x4700}},
    {"xterm app", "\x1bOF", {0x4F00}},
    {"xterm", "\x1b[2~", {0x5200}},
    {"xterm", "\x1b[3~", {0x5300}},
    {"xterm", "\x1b[5~", {0x4900}},
    {"xterm", "\x1b[6~", {0x5100}},
    {"xterm", "\x1b[Z", {0x0F00}},
    {"xterm", "\x1bOP", {0x3B00}},
    {"xterm", "\x1bOQ", {0x3C00}},
    {"xterm", "\x1bOR", {0x3D00}},
    {"xterm", "\x1bOS", {0x3E00}},
    {"xterm", "\x1b[15~", {0x3F00}},
    {"xterm", "\x1b[17~", {0x4000}},
    {"xterm", "\x1b[18~", {0x4100}},
    {"xterm", "\x1b[19~", {0x4200}},
    {"xterm", "\x1b[20~", {0x4300}},
    {"xterm", "\x1b[21~", {0x4400}},
    {"xterm", "\x1b[23~", {0x8500}},
    {"xterm", "\x1b[24~", {0x8600}},
    {"xterm Shift-Up", "\x1b[1;2A", {0x4800}},
    {"xterm Ctrl-Right", "\x1b[1;5C", {0x4D00}},
    {"xterm Ctrl-PgUp", "\x1b[5;5~", {0x4900}},
    {"xterm Shift-F1", "\x1b[1;2P", {0x3B00}},
    {"xterm keypad", "\x1bOM", {0x1C0D}},
    // tmux (screen and tmux-256color keys).
    {"tmux", "\x1b[1~", {0x4700}},
    {"tmux", "\x1b[4~", {0x4F00}},
    {"tmux", "\x1bOA", {0x4800}},
    {"tmux", "\x1b[Z", {0x0F00}},
    {"tmux", "\x1bOP", {0x3B00}},
    {"tmux", "\x1b[24~", {0x8600}},
    // rxvt.
    {"rxvt", "\x1b[11~", {0x3B00}},
    {"rxvt", "\x1b[12~", {0x3C00}},
    {"rxvt", "\x1b[13~", {0x3D00}},
    {"rxvt", "\x1b[14~", {0x3E00}},
    {"rxvt", "\x1b[7~", {0x4700}},
    {"rxvt", "\x1b[8~", {0x4F00}},
    {"rxvt Shift-Up", "\x1b[a", {0x4800}},
    {"rxvt Shift-Home", "\x1b[7$", {0x4700}},
    {"rxvt Shift-Del", "\x1b[3$", {0x5300}},
    // The Linux console.
    {"linux", "\x1b[[A", {0x3B00}},
    {"linux", "\x1b[[B", {0x3C00}},
    {"linux", "\x1b[[C", {0x3D00}},
    {"linux", "\x1b[[D", {0x3E00}},
    {"linux", "\x1b[[E", {0x3F00}},
    {"linux", "\x1b[17~", {0x4000}},
    {"linux", "\x1b[1~", {0x4700}},
    {"linux", "\x1b[4~", {0x4F00}},
    {"linux", "\x1b[3~", {0x5300}},
    // Characters of code page 437 that no key gives, typed as UTF-8: scan code 0.
    {"utf-8", "\xc3\xa9", {0x0082}},      // é
    {"utf-8", "\xe2\x96\x91", {0x00B0}},  // light shade
    {"utf-8", "\xe2\x82\xac", {}},        // the euro sign is not in code page 437
    {"utf-8",
     "\xff"
     "a",
     {0x1E61}},  // a byte no UTF-8 starts with is dropped
    // Several keys in one read; unknown sequences dropped whole, the next key kept.
    {"any", "ab\x1b[A\r", {0x1E61, 0x3062, 0x4800, 0x1C0D}},
    {"any", "\x1b[99~x", {0x2D78}},
    {"any", "\x1b[200~q", {0x1071}},
    {"any", "\x1b\x1b[A", {0x011B, 0x4800}},
    {"any", "\x1b[1;\r", {0x1C0D}},  // a sequence cut off by Enter: Enter survives
};

TEST(KeyDecoder, TerminalInputBecomesBiosKeyWords) {
    for (const KeyCase& c : key_cases) {
        KeyDecoder whole;
        whole.feed(c.bytes);
        EXPECT_EQ(words(decode(whole)), words(c.keys)) << c.terminal << " " << shown(c.bytes);
        EXPECT_FALSE(whole.holding()) << shown(c.bytes);

        // The same bytes arriving one at a time, as a slow line or a busy terminal sends
        // them: nothing is decided before the silence at the end.
        KeyDecoder slow;
        std::vector<uint16_t> keys;
        for (char byte : c.bytes) {
            slow.feed(std::string_view(&byte, 1));
            uint16_t key = 0;
            while (slow.next(key) == KeyDecoder::Result::key) keys.push_back(key);
        }
        const std::vector<uint16_t> rest = decode(slow);
        keys.insert(keys.end(), rest.begin(), rest.end());
        EXPECT_EQ(words(keys), words(c.keys)) << c.terminal << " byte by byte " << shown(c.bytes);
    }
}

TEST(KeyDecoder, EveryTableSequenceIsReachable) {
    for (const terminal::KeySequence& s : terminal::key_sequences()) {
        KeyDecoder decoder;
        decoder.feed(s.bytes);
        EXPECT_EQ(words(decode(decoder)), support::hex4(s.key_word)) << shown(std::string(s.bytes));
    }
}

TEST(KeyDecoder, LoneEscIsHeldUntilTheSilenceDecides) {
    KeyDecoder decoder;
    uint16_t key = 0;
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.next(key), KeyDecoder::Result::held);
    EXPECT_TRUE(decoder.holding());
    decoder.feed("[");
    EXPECT_EQ(decoder.next(key), KeyDecoder::Result::held);
    decoder.feed("B");
    ASSERT_EQ(decoder.next(key), KeyDecoder::Result::key);
    EXPECT_EQ(key, 0x5000);
    EXPECT_EQ(decoder.next(key), KeyDecoder::Result::none);

    decoder.feed("\x1b");
    ASSERT_EQ(decoder.next(key, true), KeyDecoder::Result::key);
    EXPECT_EQ(key, 0x011B);
    EXPECT_FALSE(decoder.holding());
}

}  // namespace
