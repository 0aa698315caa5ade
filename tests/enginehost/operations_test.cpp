// Every operation setup calls, through the engine's entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "keyer/snapshot.h"

namespace {

using namespace enginetest;

// Only install() has run here, so the three signature bytes at segment 0x0A00, the argument text
// and the version answer must all be there before ENG_ATTACH. The same segment comes back in the
// high half of ENG_GET_ELEMENT_PTR's answer, 0x0A000008, so moving the engine means changing
// several expectations together.
TEST_F(EngineTest, GoesResidentWithItsSignatureAndEntry) {
    engine.install();
    const auto& m = pc.memory();
    EXPECT_EQ(m.read8(0x0A00, 0), 'R');
    EXPECT_EQ(m.read8(0x0A00, 1), 'V');
    EXPECT_EQ(m.read8(0x0A00, 2), 'T');
    EXPECT_EQ(engine.argument(), "@AKAA:AABA");
    EXPECT_EQ(call(ENG_VERSION), 0x5A00u);
}

// Answers come back in two ways. The codes in the table answer in the returned 32-bit value, which
// is compared whole, so a stray bit in the upper half fails too. The switches, the key map and the
// texts are written into the caller's buffer at BUF and read back from there.
TEST_F(EngineTest, AnswersWithBuiltInSettings) {
    attach();
    struct Case {
        uint16_t code;
        uint32_t answer;
    };
    const Case cases[] = {
        {ENG_VERSION, 0x5A00},
        {ENG_GET_WPM, 12},
        {ENG_GET_TONE, 250},
        {ENG_GET_LETTER_TIMEOUT, 6},
        {ENG_GET_SPACE_TIMEOUT, 12},
        {ENG_GET_HELP, 1},
        {ENG_GET_MACRO_LIMIT, 256},
        {ENG_GET_DISPLAY, 0},
        {ENG_GET_STATUS, 0},
        {ENG_HOTKEY_L, 0},
        {ENG_HOTKEY_S, 0},
        {ENG_HOTKEY_A, 0},
        {ENG_GET_ELEMENT_PTR, 0x0A000008},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.code), c.answer) << "code " << c.code;

    // 0xEE marks bytes the engine has not written. The switches take three bytes, so BUF + 3 must
    // still hold the mark. The fill covers 16 bytes because the key map below, 12 bytes long,
    // relies on the same fill for its check at BUF + 12.
    fill(BUF, 16, 0xEE);
    call(ENG_GET_SWITCHES, BUF);
    EXPECT_EQ(byte_at(BUF), 0);      // KBD
    EXPECT_EQ(byte_at(BUF + 1), 2);  // two keys
    EXPECT_EQ(byte_at(BUF + 2), 1);  // pacing
    EXPECT_EQ(byte_at(BUF + 3), 0xEE);

    call(ENG_GET_KEYMAP, BUF);
    const uint16_t key_map[] = {0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(word_at(BUF + 2 * i), key_map[i]) << "word " << i;
    EXPECT_EQ(byte_at(BUF + 12), 0xEE);

    // The three texts go into the same buffer one after the other, so each must bring its own
    // zero. C:\TAPKY has eight characters and TPK.EXE seven: without a zero after it the second
    // text would read TPK.EXEY.
    const std::pair<uint16_t, const char*> texts[] = {
        {ENG_GET_DIRECTORY, "C:\\TAPKY"},
        {ENG_GET_PROGRAM_NAME, "TPK.EXE"},
        {ENG_GET_MACRO_NAME, "DEF.TPM"},
    };
    for (const auto& [code, text] : texts) {
        call(code, BUF);
        EXPECT_EQ(text_at(BUF), text);
    }
}

TEST_F(EngineTest, KeepsWhatItIsSet) {
    attach();
    struct Case {
        uint16_t set;
        uint16_t get;
        uint16_t value;
    };
    // Each value differs from the built-in one, so a set that is accepted but does nothing shows
    // up in the get. 16000 and 8190 are also the last values taken: 16001 and 8191 are among the
    // refused ones in the next test.
    const Case cases[] = {
        {ENG_SET_WPM, ENG_GET_WPM, 35},
        {ENG_SET_TONE, ENG_GET_TONE, 16000},
        {ENG_SET_LETTER_TIMEOUT, ENG_GET_LETTER_TIMEOUT, 7},
        {ENG_SET_SPACE_TIMEOUT, ENG_GET_SPACE_TIMEOUT, 198},
        {ENG_SET_MACRO_LIMIT, ENG_GET_MACRO_LIMIT, 8190},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ax(c.set, c.value), 1) << "code " << c.set;
        EXPECT_EQ(ax(c.get), c.value) << "code " << c.get;
    }

    // Help is on in the built-in settings, so it is switched off first; starting with ENG_HELP_ON
    // would pass even if neither call did anything.
    call(ENG_HELP_OFF);
    EXPECT_EQ(ax(ENG_GET_HELP), 0);
    call(ENG_HELP_ON);
    EXPECT_NE(ax(ENG_GET_HELP), 0);

    // The arguments are interface, number of keys and pacing, and the getter writes them as three
    // bytes in that order. All three differ from the built-in 0, 2, 1.
    call(ENG_SET_SWITCHES, 7, 1, 0);
    call(ENG_GET_SWITCHES, BUF);
    EXPECT_EQ(byte_at(BUF), 7);
    EXPECT_EQ(byte_at(BUF + 1), 1);
    EXPECT_EQ(byte_at(BUF + 2), 0);

    const uint16_t key_map[] = {0xE01D, 0x001A, 0x001B, 0x0090, 0x0040, 0x0080};
    for (int i = 0; i < 6; ++i) put_word(BUF + 2 * i, key_map[i]);
    call(ENG_SET_KEYMAP, BUF);
    // Clearing BUF after the set shows that the engine took the words themselves: had it kept only
    // the address, the getter would return zeros. Reading into 0x0500 instead of BUF also shows
    // that the getter writes where it is told.
    fill(BUF, 12, 0);
    call(ENG_GET_KEYMAP, 0x0500);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(word_at(0x0500 + 2 * i), key_map[i]) << "word " << i;
}

// A hostile or broken caller: what the settings file would not take again is refused, and
// the engine keeps the value it had, so every save can be read back.
TEST_F(EngineTest, RefusesSetsOutsideWhatItsFileTakes) {
    attach();
    struct Case {
        uint16_t set;
        uint16_t get;
        uint16_t value;
    };
    // Most rows sit just outside a limit: 0 and 100 around the speeds 1..99, 63 and 8191 around
    // the macro limits. A space timeout of 7 is refused here while the letter timeout still has
    // its built-in 6.
    const Case cases[] = {
        {ENG_SET_WPM, ENG_GET_WPM, 0},
        {ENG_SET_WPM, ENG_GET_WPM, 100},
        {ENG_SET_WPM, ENG_GET_WPM, 0xFFFF},
        {ENG_SET_TONE, ENG_GET_TONE, 19},
        {ENG_SET_TONE, ENG_GET_TONE, 16001},
        {ENG_SET_LETTER_TIMEOUT, ENG_GET_LETTER_TIMEOUT, 3},
        {ENG_SET_LETTER_TIMEOUT, ENG_GET_LETTER_TIMEOUT, 199},
        {ENG_SET_SPACE_TIMEOUT, ENG_GET_SPACE_TIMEOUT, 0},
        {ENG_SET_SPACE_TIMEOUT, ENG_GET_SPACE_TIMEOUT, 7},
        {ENG_SET_MACRO_LIMIT, ENG_GET_MACRO_LIMIT, 63},
        {ENG_SET_MACRO_LIMIT, ENG_GET_MACRO_LIMIT, 8191},
    };
    for (const Case& c : cases) {
        // The value is read before the set instead of being written into the table, so the row
        // checks that the refusal changed nothing, whatever the setting was.
        const uint16_t before = ax(c.get);
        EXPECT_EQ(ax(c.set, c.value), 0) << "code " << c.set << " value " << c.value;
        EXPECT_EQ(ax(c.get), before) << "code " << c.set << " value " << c.value;
    }
    // Each row has one bad value beside two good ones, so a row fails for one reason. 0x100 and
    // 0x101 check that the whole word is tested: cut to a byte they would become 0 and 1, which
    // are both valid.
    const struct {
        uint16_t interface, keys, pacing;
    } switches[] = {{10, 1, 0}, {0, 0, 0}, {0, 3, 0}, {0, 1, 2}, {0x100, 1, 0}, {0, 0x101, 0}};
    for (const auto& w : switches) {
        EXPECT_EQ(ax(ENG_SET_SWITCHES, w.interface, w.keys, w.pacing), 0)
            << w.interface << ' ' << w.keys << ' ' << w.pacing;
        // A refusal must leave all three switches as they were, not only the bad one. The row 10,
        // 1, 0 applied in part would leave one key or pacing 0 here instead of 2 and 1.
        call(ENG_GET_SWITCHES, BUF);
        EXPECT_EQ(byte_at(BUF), 0);
        EXPECT_EQ(byte_at(BUF + 1), 2);
        EXPECT_EQ(byte_at(BUF + 2), 1);
    }
}

// Before ENG_ATTACH nothing was handed out, so there is nothing to go back to; after a save
// the saved settings are what "Quit, don't save" keeps.
TEST_F(EngineTest, DiscardGoesBackToAttachOrTheLastSave) {
    engine.install();
    // 30 is not the built-in speed, so a discard that fell back to the built-in settings would be
    // seen as 12. The speed then goes 30 at attach, 20 discarded to 30, 20 saved, and 25 discarded
    // to 20.
    call(ENG_SET_WPM, 30);
    call(ENG_DISCARD);
    EXPECT_EQ(ax(ENG_GET_WPM), 30) << "a discard before ENG_ATTACH";
    call(ENG_ATTACH, DS, 256, pcmodel::CODE_SEGMENT);
    call(ENG_SET_WPM, 20);
    call(ENG_DISCARD);
    EXPECT_EQ(ax(ENG_GET_WPM), 30) << "back to the settings at ENG_ATTACH";
    call(ENG_SET_WPM, 20);
    ASSERT_EQ(ax(ENG_SAVE, BUF), 1);
    call(ENG_SET_WPM, 25);
    call(ENG_DISCARD);
    EXPECT_EQ(ax(ENG_GET_WPM), 20) << "back to what was saved";
}

TEST_F(EngineTest, TakesPathsApartIntoDirectoryAndNames) {
    attach();
    struct Case {
        uint16_t set;
        const char* path;
        uint16_t answer;
        const char* directory;
        const char* program;
        const char* macro;
    };
    // The rows run in order on one engine, and each expects what the rows before it left: MYK.TPM,
    // set in the second row, stays through the refusals until the seventh. There is one directory
    // for both paths, so setting a macro path on D: moves the program's directory too. A root
    // directory keeps its backslash, as in C:\, while C:\TAPKY loses the one before the name. In
    // the last two rows a split at the last backslash would give K.EXE and .TPM instead of the
    // names expected.
    const Case cases[] = {
        {ENG_SET_PROGRAM_PATH, "C:\\TAPKY\\ABC.EXE", 1, "C:\\TAPKY", "ABC.EXE", "DEF.TPM"},
        {ENG_SET_MACRO_PATH, "D:\\KEYS\\MYK.TPM", 1, "D:\\KEYS", "ABC.EXE", "MYK.TPM"},
        {ENG_SET_PROGRAM_PATH, "C:\\TPK.EXE", 1, "C:\\", "TPK.EXE", "MYK.TPM"},
        // What the settings file would not take again is refused, and nothing changes: a
        // name of two letters, a folder of one character, no name.
        {ENG_SET_MACRO_PATH, "D:\\KEYS\\MY.TPM", 0, "C:\\", "TPK.EXE", "MYK.TPM"},
        {ENG_SET_MACRO_PATH, "\\DEF.TPM", 0, "C:\\", "TPK.EXE", "MYK.TPM"},
        {ENG_SET_PROGRAM_PATH, "C:\\DOS\\", 0, "C:\\", "TPK.EXE", "MYK.TPM"},
        {ENG_SET_MACRO_PATH, "C:\\TAPKY\\DEF.TPM", 1, "C:\\TAPKY", "TPK.EXE", "DEF.TPM"},
        // Names with a backslash of their own, as setup's editor takes them: \\K and AB\.
        {ENG_SET_PROGRAM_PATH, "C:\\TAPKY\\\\\\K.EXE", 1, "C:\\TAPKY", "\\\\K.EXE", "DEF.TPM"},
        {ENG_SET_MACRO_PATH, "C:\\TAPKY\\AB\\.TPM", 1, "C:\\TAPKY", "\\\\K.EXE", "AB\\.TPM"},
    };
    for (const Case& c : cases) {
        put_text(0x0600, c.path);
        EXPECT_EQ(ax(c.set, 0x0600), c.answer) << c.path;
        call(ENG_GET_DIRECTORY, BUF);
        EXPECT_EQ(text_at(BUF), c.directory) << c.path;
        call(ENG_GET_PROGRAM_NAME, BUF);
        EXPECT_EQ(text_at(BUF), c.program) << c.path;
        call(ENG_GET_MACRO_NAME, BUF);
        EXPECT_EQ(text_at(BUF), c.macro) << c.path;
    }
}

TEST_F(EngineTest, RefusesAPathWithoutItsZeroInSetupsBuffer) {
    attach();
    // The 66 filled bytes are offsets 0 to 65 and the zero stands at offset 66, so a search for
    // the end that went one byte too far would find it.
    fill(0x0600, 66, 'A');
    pc.memory().write8(DS, 0x0600 + 66, 0);
    EXPECT_EQ(ax(ENG_SET_PROGRAM_PATH, 0x0600), 0);
    call(ENG_GET_PROGRAM_NAME, BUF);
    EXPECT_EQ(text_at(BUF), "TPK.EXE");
}

TEST_F(EngineTest, WritesAtMostEightyBytesOfAText) {
    // The lengths lie on both sides of the 80-byte limit. 79 characters and their zero fill it
    // exactly, so the directory comes back whole. Of the 100 characters of the name 80 are written
    // and no zero follows, which is why the name is compared byte by byte and not with text_at().
    preset("dir", std::string(79, 'D'));
    preset("name", std::string(100, 'N'));
    attach();
    fill(BUF, 100, 0xEE);
    call(ENG_GET_DIRECTORY, BUF);
    EXPECT_EQ(text_at(BUF), std::string(79, 'D'));
    EXPECT_EQ(byte_at(BUF + 80), 0xEE);
    fill(BUF, 100, 0xEE);
    call(ENG_GET_PROGRAM_NAME, BUF);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(byte_at(BUF + i), 'N') << "byte " << i;
    EXPECT_EQ(byte_at(BUF + 80), 0xEE);  // no zero, and nothing beyond the buffer
}

TEST_F(EngineTest, TouchesNoBufferBeforeItKnowsSetupsSegment) {
    engine.install();
    // The first 0x1000 bytes of segment 0 are copied before the calls and compared after them, to
    // catch a write through a segment still at 0. Codes that read from a buffer are in the list as
    // well: they must answer 0 instead of taking settings from that memory.
    const std::vector<uint8_t> low(pc.memory().pointer(0, 0), pc.memory().pointer(0, 0) + 0x1000);
    for (uint16_t code : {ENG_GET_SWITCHES, ENG_GET_KEYMAP, ENG_GET_DIRECTORY, ENG_SNAPSHOT,
                          ENG_SET_KEYMAP, ENG_SET_PROGRAM_PATH}) {
        EXPECT_EQ(call(code, BUF), 0u) << "code " << code;
    }
    EXPECT_EQ(std::vector<uint8_t>(pc.memory().pointer(0, 0), pc.memory().pointer(0, 0) + 0x1000),
              low);
    EXPECT_EQ(ax(ENG_GET_WPM), 12);  // what needs no buffer is answered
}

TEST_F(EngineTest, AnswersPresetAnswers) {
    preset("version", "0xFF9C");
    preset("attach", "0");
    preset("hotkeys", "3");
    preset("display", "0x0340");
    preset("status", "1");
    // The presets are made before install(). ENG_ATTACH is called directly here because its own
    // answer is one of those preset, to 0.
    engine.install();
    EXPECT_EQ(call(ENG_ATTACH, DS, 256, pcmodel::CODE_SEGMENT), 0u);
    EXPECT_EQ(call(ENG_VERSION), 0xFF9Cu);
    EXPECT_EQ(call(ENG_HOTKEY_A), 3u);
    EXPECT_EQ(call(ENG_GET_DISPLAY), 0x0340u);
    // The status comes back in bits 16 to 23 of the answer. The shift is done before the mask, and
    // a look at the low 16 bits alone would miss it.
    EXPECT_NE(call(ENG_GET_STATUS) >> 16 & 0xFF, 0u);
}

TEST_F(EngineTest, TheElementPointerLeadsToTheLiveByte) {
    attach();
    // The pointer is fetched before the element changes, so the read must see a later update at
    // the same place. The high half is the segment and the low half the offset: 0x0A000008 is
    // 0A00:0008.
    const uint32_t ptr = call(ENG_GET_ELEMENT_PTR);
    engine.set_element(6);
    EXPECT_EQ(pc.memory().read8(static_cast<uint16_t>(ptr >> 16), static_cast<uint16_t>(ptr)), 6);
}

TEST_F(EngineTest, UnknownOperationsAnswerZero) {
    attach();
    EXPECT_EQ(call(6, 0x1234, 0x5678, 0x9ABC), 0u);
    EXPECT_EQ(call(0xFFFF, 0x1234), 0u);
}

TEST_F(EngineTest, RecordsEveryCall) {
    attach();
    call(ENG_SET_WPM, 20, 0x1111, 0x2222);
    call(ENG_GET_ELEMENT_PTR);
    const auto& calls = engine.calls();
    // attach() makes the first of the three recorded calls, so the test's own calls start at index
    // 1. Arguments the operation has no use for, here 0x1111 and 0x2222, are recorded as well.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].code, ENG_ATTACH);
    EXPECT_EQ(calls[0].a, DS);
    EXPECT_EQ(calls[0].b, 256);
    EXPECT_EQ(calls[0].c, pcmodel::CODE_SEGMENT);
    EXPECT_EQ(calls[1].code, ENG_SET_WPM);
    EXPECT_EQ(calls[1].a, 20);
    EXPECT_EQ(calls[1].b, 0x1111);
    EXPECT_EQ(calls[1].c, 0x2222);
    EXPECT_EQ(calls[1].answer, 1u);
    EXPECT_EQ(calls[2].answer, 0x0A000008u);
}

TEST_F(EngineTest, FoldsARunOfIdenticalCallsAndKeepsNothingUnlessAsked) {
    attach();
    for (int i = 0; i < 3; ++i) call(ENG_GET_STATUS);
    call(ENG_GET_WPM);
    const auto& calls = engine.calls();
    // Five calls give three records: the attach, one record with count 3 for the run of
    // ENG_GET_STATUS, and the speed query with count 1.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].code, ENG_GET_STATUS);
    EXPECT_EQ(calls[1].count, 3u);
    EXPECT_EQ(calls[2].count, 1u);

    // This engine has a machine of its own and was never asked to record, so both lists must stay
    // empty even after a sound is opened and a code is played.
    pcmodel::Pc other;
    enginehost::HostedEngine quiet(other);
    quiet.install();
    enginetest::call(other, ENG_SOUND_OPEN);
    enginetest::call(other, ENG_PLAY_CODE, 7);
    EXPECT_TRUE(quiet.calls().empty());
    EXPECT_TRUE(quiet.sounds().empty());
}

TEST_F(EngineTest, RecordsSoundsWithTheToneAndSpeedInForce) {
    attach();
    call(ENG_SOUND_OPEN);
    call(ENG_PLAY_CODE, 7);
    call(ENG_SET_TONE, 800);
    call(ENG_SET_WPM, 30);
    call(ENG_PLAY_CODE, 115);
    call(ENG_FLUSH);
    call(ENG_SOUND_CLOSE);
    using K = enginehost::SoundRecord::Kind;
    const auto& s = engine.sounds();
    // Setting the tone or the speed adds no sound record; it changes what later ones carry. Code 7
    // was played before the sets and keeps 250 Hz and 12 wpm, code 115 after them has 800 Hz and
    // 30 wpm.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].kind, K::open);
    EXPECT_EQ(s[1].kind, K::play);
    EXPECT_EQ(s[1].code, 7);
    EXPECT_EQ(s[1].tone_hz, 250);
    EXPECT_EQ(s[1].wpm, 12);
    EXPECT_EQ(s[2].code, 115);
    EXPECT_EQ(s[2].tone_hz, 800);
    EXPECT_EQ(s[2].wpm, 30);
    EXPECT_EQ(s[3].kind, K::flush);
    EXPECT_EQ(s[4].kind, K::close);
}

TEST_F(EngineTest, SnapshotHoldsTheSettingsInItsBuffer) {
    // 120 characters are more than ENG_GET_DIRECTORY would write, so the snapshot is shown to
    // carry the directory whole. The fill of 520 bytes leaves marks after the 512 the snapshot may
    // use.
    preset("dir", std::string(120, 'D'));
    preset("keymap", "1,2,3,4,5,6");
    attach();
    call(ENG_SET_WPM, 33);
    fill(BUF, 520, 0xEE);
    call(ENG_SNAPSHOT, BUF);
    keyer::Snapshot bytes{};
    for (uint16_t i = 0; i < keyer::SNAPSHOT_BYTES; ++i) bytes.bytes[i] = byte_at(BUF + i);
    EXPECT_EQ(byte_at(BUF + 512), 0xEE);
    enginehost::Settings read;
    ASSERT_TRUE(keyer::read_snapshot(bytes, read));
    // Starting from default settings and changing three fields makes the comparison cover all
    // other settings too: one lost or shifted in the snapshot would break the equality.
    enginehost::Settings expected;
    const std::string dir(120, 'D');
    expected.directory.assign(dir.data(), 120);
    expected.key_map = {{1, 2, 3, 4, 5, 6}};
    expected.wpm = 33;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(enginehost::settings_text(read), engine.settings_text());
}

TEST_F(EngineTest, DiscardGoesBackToTheSettingsSetupFound) {
    preset("wpm", "20");
    attach();
    call(ENG_SET_WPM, 30);
    call(ENG_SET_SWITCHES, 3, 1, 0);
    put_text(0x0600, "E:\\X\\Y.EXE");
    call(ENG_SET_PROGRAM_PATH, 0x0600);
    const std::string changed = engine.settings_text();
    EXPECT_EQ(ax(ENG_DISCARD), 1);
    EXPECT_EQ(ax(ENG_GET_WPM), 20);
    // This catches a discard that does nothing. The comparison with a fresh engine given the same
    // preset then covers the switches, directory and program name changed above, without naming
    // each.
    EXPECT_NE(engine.settings_text(), changed);
    enginehost::HostedEngine fresh(pc);
    std::string error;
    ASSERT_TRUE(fresh.preset("wpm", "20", error));
    EXPECT_EQ(engine.settings_text(), fresh.settings_text());
}

TEST_F(EngineTest, KeyToCodeAnswersInternationalMorse) {
    attach();
    struct Case {
        uint16_t key_word;
        uint16_t code;
    };
    // The low byte of a key word is the character and the high byte the scan code. In the answer a
    // leading 1 marks where the elements start, then a dot is 1 and a dash 0, first element first.
    // The letter a, dot dash, is 1 1 0, and ? is 115, binary 1110011: two dots, two dashes, two
    // dots. The marker keeps codes of different length apart, as t is 10 and five dashes are
    // 100000. A key without a Morse code answers 0.
    const Case cases[] = {
        {0x1E61, 0b110},       // a: dot dash
        {0x1E41, 0b110},       // A
        {0x1265, 0b11},        // e
        {0x1474, 0b10},        // t
        {0x1F53, 0b1111},      // S
        {0x0B30, 0b100000},    // 0: five dashes
        {0x0231, 0b110000},    // 1
        {0x0635, 0b111111},    // 5: five dots
        {0x353F, 115},         // ?
        {0x0A29, 82},          // )
        {0x342E, 0b1101010},   // .
        {0x3D2C, 0b1001100},   // ,
        {0x352F, 0b101101},    // /
        {0x0D3D, 0b101110},    // =
        {0x0340, 0b1100101},   // @
        {0x0524, 0b11110110},  // $: seven elements
        {0x3920, 0},           // Space
        {0x1C0D, 0},           // Enter
        {0x3B00, 0},           // F1
        {0x48E0, 0},           // grey Up
        {0x2B5C, 0},           // backslash
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ax(ENG_KEY_TO_CODE, c.key_word), c.code) << support::hex4(c.key_word);
    }
}

}  // namespace
