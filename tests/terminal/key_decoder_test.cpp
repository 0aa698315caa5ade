/*
 * Feeds strings of terminal input to a KeyDecoder and compares the keys that come out with tables
 * of expected ones. Expected and decoded keys are both turned into short strings of hex words, so
 * one comparison covers number, order and value, and a failure prints readably. A test feeds
 * bytes, drains the decoder with next() until no key is left, and where the terminal's answers
 * matter collects them with take_answer(). Whether next() may decide bytes that could still grow
 * into a longer sequence depends on its second argument, which stands for a silence on the line.
 * The tables run both in one read and split over several, since a sequence can be cut anywhere.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pc_support.h"

namespace {

using terminal::DecodedKey;
using terminal::KeyDecoder;
using terminal::KeyEvent;
using terminal::TerminalAnswer;

// Decodes everything fed, deciding held bytes as a silence would.
std::vector<DecodedKey> decode_events(KeyDecoder& decoder) {
    // Call this only when no more bytes of a sequence are to come. A held result is asked again
    // with the silence flag, so "\x1b[" drained here becomes Alt-[ (0x1A00), and an "A" fed
    // afterwards would be a separate key instead of the end of an Up arrow.
    std::vector<DecodedKey> keys;
    DecodedKey key;
    for (;;) {
        KeyDecoder::Result r = decoder.next(key);
        if (r == KeyDecoder::Result::held) r = decoder.next(key, true);
        // After the retry above, anything but a key means there is nothing more to take, so the
        // loop ends.
        if (r != KeyDecoder::Result::key) break;
        keys.push_back(key);
    }
    return keys;
}

// For input made of presses alone. A repeat or release fails the expectation, but its word is
// still added, so the caller's comparison also shows what arrived.
std::vector<uint16_t> decode(KeyDecoder& decoder) {
    std::vector<uint16_t> words;
    for (const DecodedKey& k : decode_events(decoder)) {
        EXPECT_EQ(k.event, KeyEvent::press);
        words.push_back(k.key_word);
    }
    return words;
}

// {0x1E61, 0x3062} becomes "1E61 3062". An empty list gives an empty string, which is how a case
// that expects no key is compared.
std::string words(const std::vector<uint16_t>& keys) {
    std::string out;
    for (uint16_t k : keys) {
        // Appended, not "" + string: that trips GCC 12's false -Wrestrict (GCC bug 105329).
        if (!out.empty()) out += ' ';
        out += support::hex4(k);
    }
    return out;
}

// Makes input bytes printable for failure messages: "\x1b[A" shows as \x1B[A, and a space as \x20
// so that it can be seen.
std::string shown(const std::string& bytes) {
    std::string out;
    // The bytes are taken as unsigned because a plain char may be signed: 0xC3 would then be
    // negative and print as FFFFFFC3, which does not fit the buffer below.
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

// One input and the key words it must give. The terminal name is a label for messages and is not
// passed to the decoder, so rows for different terminals must not contradict each other.
struct KeyCase {
    const char* terminal;
    // A std::string and not a C string, because one case is a single zero byte and needs an
    // explicit length.
    std::string bytes;
    // Empty when the bytes must be swallowed without giving a key.
    std::vector<uint16_t> keys;
};

// A word has the scan code in its high byte and the character in its low byte: 0x1E61 is scan code
// 1E with 'a' (61). Some literals are split, as "\x1b" "a", because a hex escape takes in all hex
// digits after it and "\x1ba" would be read as one escape.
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
        // Bytes left over here would be joined to the next key typed.
        EXPECT_FALSE(whole.holding()) << shown(c.bytes);

        // The same bytes arriving one at a time, as a slow line or a busy terminal sends
        // them: nothing is decided before the silence at the end.
        KeyDecoder slow;
        std::vector<uint16_t> keys;
        for (char byte : c.bytes) {
            slow.feed(std::string_view(&byte, 1));
            DecodedKey key;
            while (slow.next(key) == KeyDecoder::Result::key) keys.push_back(key.key_word);
        }
        // The silence comes only now. For "\x1b[A" the key is already out at its third byte and
        // this adds nothing; for a lone "\x1b" the loop gives no key and this gives 0x011B.
        const std::vector<uint16_t> rest = decode(slow);
        keys.insert(keys.end(), rest.begin(), rest.end());
        EXPECT_EQ(words(keys), words(c.keys)) << c.terminal << " byte by byte " << shown(c.bytes);
    }
}

// Walks the decoder's own table, so a sequence added there is tested without a change here. It
// fails if another rule or a shorter match takes the bytes first, or if a second key comes out,
// since the text must be exactly one word.
TEST(KeyDecoder, EveryTableSequenceIsReachable) {
    for (const terminal::KeySequence& s : terminal::key_sequences()) {
        KeyDecoder decoder;
        decoder.feed(s.bytes);
        EXPECT_EQ(words(decode(decoder)), support::hex4(s.key_word)) << shown(std::string(s.bytes));
    }
}

// Esc, "[" and "B" come in three reads and must stay undecided until the last one makes them the
// Down arrow, 0x5000.
TEST(KeyDecoder, LoneEscIsHeldUntilTheSilenceDecides) {
    KeyDecoder decoder;
    DecodedKey key;
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.next(key), KeyDecoder::Result::held);
    EXPECT_TRUE(decoder.holding());
    decoder.feed("[");
    EXPECT_EQ(decoder.next(key), KeyDecoder::Result::held);
    decoder.feed("B");
    ASSERT_EQ(decoder.next(key), KeyDecoder::Result::key);
    EXPECT_EQ(key.key_word, 0x5000);
    // None and not held: the finished sequence has left nothing behind that the Esc fed next could
    // be joined to.
    EXPECT_EQ(decoder.next(key), KeyDecoder::Result::none);

    decoder.feed("\x1b");
    // The same byte that was held above is a key at once when the silence is passed in.
    ASSERT_EQ(decoder.next(key, true), KeyDecoder::Result::key);
    EXPECT_EQ(key.key_word, 0x011B);
    EXPECT_FALSE(decoder.holding());
}

// The progressive keyboard protocol, as kitty sends it with flags 1, 2 and 8 (disambiguate,
// event types, every key as an escape code).
struct ProtocolCase {
    const char* what;
    std::string bytes;
    std::string events;  // key word and p (press), r (repeat) or R (release), one per key
};

// In "\x1b[97;66u" 97 is the key 'a' and 66 is one plus the modifier bits, Shift 1 and Caps Lock
// 64. A number after a colon there is the event: 2 repeat, 3 release, and a press when it is
// absent. A release drops the modifiers, so Shift-a is pressed as 1E41 and released as 1E61: code
// that pairs the two must compare the scan code, not the whole word.
const ProtocolCase protocol_cases[] = {
    {"; press, repeat, release", "\x1b[59u\x1b[59;1:2u\x1b[59;1:3u", "273Bp 273Br 273BR"},
    {"' press, release", "\x1b[39u\x1b[39;1:3u", "2827p 2827R"},
    {"event 1 written out", "\x1b[59;1:1u", "273Bp"},
    {"Shift-a", "\x1b[97;2u\x1b[97;2:3u", "1E41p 1E61R"},
    {"a release is the key alone: Shift came during the hold", "\x1b[59u\x1b[59;2:3u",
     "273Bp 273BR"},
    {"Alt came during the hold", "\x1b[59u\x1b[59;3:3u", "273Bp 273BR"},
    {"Shift-; as the US layout has it", "\x1b[59;2u", "273Ap"},
    {"Shift-1", "\x1b[49;2u", "0221p"},
    {"the shifted key the terminal names", "\x1b[55:47;2u", "352Fp"},
    {"Caps Lock", "\x1b[97;65u\x1b[97;66u", "1E41p 1E61p"},
    {"Ctrl-c", "\x1b[99;5u", "2E03p"},
    {"Ctrl-\\ stays Ctrl-Break", "\x1b[92;5u", "0000p"},
    {"Ctrl-2", "\x1b[50;5u", "0300p"},
    {"Ctrl and a key without a control code", "\x1b[49;5u", "0231p"},
    {"Alt-x", "\x1b[120;3u", "2D00p"},
    {"Alt-1", "\x1b[49;3u", "7800p"},
    {"Alt-Ctrl-a gives nothing", "\x1b[97;7u", ""},
    {"Enter", "\x1b[13u\x1b[13;1:3u", "1C0Dp 1C0DR"},
    {"Alt-Enter", "\x1b[13;3u", "1C00p"},
    {"Esc", "\x1b[27u\x1b[27;1:3u", "011Bp 011BR"},
    {"Tab, Shift-Tab", "\x1b[9u\x1b[9;2u", "0F09p 0F00p"},
    {"Backspace", "\x1b[127u", "0E08p"},
    {"space", "\x1b[32u", "3920p"},
    {"Shift, Ctrl, Alt, Super alone", "\x1b[57441;2u\x1b[57442;5u\x1b[57443;3:3u\x1b[57444u", ""},
    {"Caps Lock, media keys", "\x1b[57358u\x1b[57428u", ""},
    {"keypad", "\x1b[57400u\x1b[57414u\x1b[57417u\x1b[57427u", "0231p 1C0Dp 4B00p"},
    {"another layout's letter", "\x1b[233u\x1b[233;2u", "0082p 0090p"},
    {"arrows: legacy press, release with the event", "\x1b[D\x1b[1;1:2D\x1b[1;1:3D",
     "4B00p 4B00r 4B00R"},
    {"modified arrow released", "\x1b[1;5C\x1b[1;5:3C", "4D00p 4D00R"},
    {"Home, End", "\x1b[H\x1b[1;1:3H\x1b[F\x1b[1;1:3F", "4700p 4700R 4F00p 4F00R"},
    {"F1, F2, F4 released", "\x1bOP\x1b[1;1:3P\x1b[1;1:3Q\x1b[1;1:3S", "3B00p 3B00R 3C00R 3E00R"},
    {"F3 and the ~ keys", "\x1b[13~\x1b[13;1:3~\x1b[3;1:2~\x1b[24;1:3~", "3D00p 3D00R 5300r 8600R"},
    {"an event the protocol has not", "\x1b[59;1:4ua", "1E61p"},
    {"a key the protocol has not", "\x1b[1;1:3Xa", "1E61p"},
};

// Like words(), with the event after each word. Case matters: 'r' is a repeat and 'R' a release.
std::string events(const std::vector<DecodedKey>& keys) {
    std::string out;
    for (const DecodedKey& k : keys) {
        if (!out.empty()) out += ' ';
        out += support::hex4(k.key_word);
        out += k.event == KeyEvent::press ? 'p' : k.event == KeyEvent::repeat ? 'r' : 'R';
    }
    return out;
}

TEST(KeyDecoder, ProgressiveProtocolGivesPressesRepeatsAndReleases) {
    for (const ProtocolCase& c : protocol_cases) {
        KeyDecoder decoder;
        decoder.feed(c.bytes);
        EXPECT_EQ(events(decode_events(decoder)), c.events) << c.what << " " << shown(c.bytes);
        TerminalAnswer answer{};
        // Key reports share their opening bytes with the terminal's answers, so this checks that
        // none of them was taken for one.
        EXPECT_FALSE(decoder.take_answer(answer)) << c.what;
    }
}

TEST(KeyDecoder, AKeyIsStampedByTheReadOfItsLastByte) {
    KeyDecoder decoder;
    // The first read holds a whole key and the start of a release that the second read finishes,
    // so the two keys must get stamps 100 and 200.
    decoder.feed("a\x1b[5", 100);
    decoder.feed("9;1:3u", 200);
    decoder.feed("b", 300);
    decoder.feed("\x1b", 400);
    const std::vector<DecodedKey> keys = decode_events(decoder);
    // Stops the test on a mismatch, because the indexes below need all four keys.
    ASSERT_EQ(events(keys), "1E61p 273BR 3062p 011Bp");
    EXPECT_EQ(keys[0].stamp_ns, 100U);
    EXPECT_EQ(keys[1].stamp_ns, 200U);
    EXPECT_EQ(keys[2].stamp_ns, 300U);
    EXPECT_EQ(keys[3].stamp_ns, 400U);  // the lone Esc keeps its read's stamp, not the silence's
}

TEST(KeyDecoder, AnswersToTheProbeAreTakenOutOfTheKeys) {
    struct Case {
        const char* terminal;
        std::vector<std::string> reads;  // read i has stamp i + 1
        std::string keys;
        std::string answers;  // f flags, d device attributes, with the stamp of each
    };
    // In the second case the flags answer is cut after "0". Its "u" comes in read 2, as does the
    // whole device attributes answer, hence "f2 d2", while a, b and c must still come out as keys
    // in the order typed.
    const Case cases[] = {
        {"kitty", {"\x1b[?0u\x1b[?62;c"}, "", "f1 d1"},
        {"kitty, keys around and between",
         {"a\x1b[?0", "ub\x1b[?62;c", "c"},
         "1E61p 3062p 2E63p",
         "f2 d2"},
        {"xterm", {"\x1b[?1;2c;"}, "273Bp", "d1"},
        {"tmux", {"\x1b[?1;2c"}, "", "d1"},
        {"a DA1 answer cut by a slow line", {"\x1b[?", "6", "4;1;", "2c"}, "", "d4"},
        {"flags with a key released between", {"\x1b[?1u\x1b[59;1:3u\x1b[?62;c"}, "273BR", "f1 d1"},
        {"other private answers are no key", {"\x1b[?25hx"}, "2D78p", ""},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<DecodedKey> keys;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            // Keys are taken after each read without the silence flag, so a cut answer has to wait
            // for its rest instead of being broken up into keys.
            decoder.feed(c.reads[i], i + 1);
            DecodedKey key;
            while (decoder.next(key) == KeyDecoder::Result::key) keys.push_back(key);
        }
        const std::vector<DecodedKey> rest = decode_events(decoder);
        keys.insert(keys.end(), rest.begin(), rest.end());
        EXPECT_EQ(events(keys), c.keys) << c.terminal;
        std::string answers;
        TerminalAnswer answer{};
        // Answers wait apart from the keys and are taken one at a time, so their place among the
        // keys shows only in their stamps.
        while (decoder.take_answer(answer)) {
            if (!answers.empty()) answers += ' ';
            answers += answer.kind == TerminalAnswer::Kind::keyboard_flags ? 'f' : 'd';
            answers += std::to_string(answer.stamp_ns);
        }
        // An answer spread over four reads must come out once, with the stamp of the read that
        // finished it: "d4".
        EXPECT_EQ(answers, c.answers) << c.terminal;
    }
}

}  // namespace
