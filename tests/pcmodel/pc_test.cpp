/*
 * Checks the simulated PC on which the other tests run the program: memory, keyboard buffer,
 * video, timer, far calls, and the start and end of a run. Most tests build a Pc, fill a set of
 * registers, raise a BIOS interrupt and then compare the registers with the BIOS data area or the
 * text memory. The two views must agree, because a program may use the interrupt or read the
 * memory directly. Time passes only as far as a test advances it, so the tick counts are exact.
 * The last tests cover the character tables and the key words used to type text.
 */
#include "pcmodel/pc.h"

#include <gtest/gtest.h>

#include <string>

#include "pcmodel/cp437.h"
#include "pcmodel/keyboard_layout.h"
#include "pcmodel/profiles.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Memory;
using pcmodel::Pc;
using pcmodel::Profile;

TEST(Memory, SegmentAndOffsetWrapAtOneMebibyte) {
    // The segment is shifted by four bits and the offset added: 0xFFFF0 + 0x10 is 0x100000, and
    // only 20 bits are kept, which leaves 0.
    EXPECT_EQ(Memory::linear(0xFFFF, 0x0010), 0x00000u);
    EXPECT_EQ(Memory::linear(0xFFFF, 0xFFFF), 0x0FFEFu);
    EXPECT_EQ(Memory::linear(0xB800, 0x0002), 0xB8002u);
    EXPECT_EQ(Memory::linear(0x0040, 0x001A), 0x0041Au);
    EXPECT_EQ(Memory::linear(0x0000, 0x041A), 0x0041Au);

    Memory m;
    m.write8(0xFFFF, 0x0010, 0x5A);
    EXPECT_EQ(m.read8(0x0000, 0x0000), 0x5A);
    // 0x1234:0x0010 and 0x1235:0x0000 are the same byte, 0x12350, so the word can be read back
    // through the other segment.
    m.write16(0x1234, 0x0010, 0xBEEF);
    EXPECT_EQ(m.read8(0x1235, 0x0000), 0xEF);  // little-endian
    EXPECT_EQ(m.read8(0x1235, 0x0001), 0xBE);
}

// Leaves the flags at 0; tests that care about flags set them afterwards.
machine::Registers regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    return {ax, bx, cx, dx, 0};
}

// The ring has 16 places, but one must stay free because equal head and tail mean an empty buffer.
// The sixteenth key is refused with a bell and must not overwrite the fifteen before it, which
// come out in order.
TEST(Keyboard, TheRingBufferHoldsFifteenKeysAndDropsTheNext) {
    Pc pc;
    for (uint16_t k = 1; k <= 15; ++k) ASSERT_TRUE(pc.push_key(k)) << "key " << k;
    const uint64_t bells = pc.bells();
    EXPECT_FALSE(pc.push_key(16));
    EXPECT_EQ(pc.bells(), bells + 1);
    for (uint16_t k = 1; k <= 15; ++k) {
        machine::Registers r = regs(0x0000);
        pc.interrupt(0x16, r);
        EXPECT_EQ(r.ax, k);
    }
    EXPECT_TRUE(pc.keyboard_empty());
}

TEST(Keyboard, HeadAndTailWrapInsideTheBiosDataArea) {
    Pc pc;
    // Forty keys go more than twice round the ring, so both pointers pass its end. One key at a
    // time keeps the buffer from filling up.
    for (uint16_t k = 0; k < 40; ++k) {
        ASSERT_TRUE(pc.push_key(static_cast<uint16_t>(0x1000 + k)));
        const uint16_t tail = support::bios_word(pc, bios_data::keyboard_tail);
        EXPECT_GE(tail, bios_data::keyboard_buffer);
        EXPECT_LT(tail, bios_data::keyboard_buffer_end);
        machine::Registers r = regs(0x0000);
        pc.interrupt(0x16, r);
        EXPECT_EQ(r.ax, 0x1000 + k);
        // After the only key is read, the head has caught up with the tail, which is the empty
        // state.
        EXPECT_EQ(support::bios_word(pc, bios_data::keyboard_head), tail);
    }
}

TEST(Keyboard, PeekSetsTheZeroFlagOnlyWhenEmptyAndLeavesTheKey) {
    Pc pc;
    machine::Registers r = regs(0x0100, 0, 0, 0);
    // AL is filled with rubbish on purpose: only AH, here 1, selects the function.
    r.ax = 0x01FF;
    pc.interrupt(0x16, r);
    EXPECT_TRUE(r.flags & machine::FLAG_ZERO);
    pc.push_key(0x1C0D);
    r = regs(0x0100);
    // The zero flag is set beforehand, so the call must clear it itself when a key is waiting, and
    // not merely leave it alone.
    r.flags = machine::FLAG_ZERO | machine::FLAG_CARRY;
    pc.interrupt(0x16, r);
    EXPECT_FALSE(r.flags & machine::FLAG_ZERO);
    EXPECT_TRUE(r.flags & machine::FLAG_CARRY);  // other flags are left alone
    EXPECT_EQ(r.ax, 0x1C0D);
    EXPECT_FALSE(pc.keyboard_empty());
}

// A hook that returns true has used the key up. type_key still reports success, since the key was
// not lost to a full buffer.
TEST(Keyboard, AHookMayTakeATypedKeyBeforeTheBuffer) {
    Pc pc;
    pc.add_keyboard_hook([](uint16_t key) { return key == 0x2720; });
    EXPECT_TRUE(pc.type_key(0x2720));
    EXPECT_TRUE(pc.keyboard_empty());
    EXPECT_TRUE(pc.type_key(0x1E61));
    EXPECT_FALSE(pc.keyboard_empty());
}

// A machine whose screen is filled with dots in attribute 0x1F, so that any cell changed by a test
// differs from its neighbours.
struct Teletype {
    Teletype() { support::fill_text_memory(pc, 0xB800, 0x1F2E); }
    void at(uint8_t col, uint8_t row) {
        // Moves the cursor by writing the BIOS data area and not by interrupt 0x10, so the
        // teletype call has to take its position from there.
        pc.memory().write16(bios_data::segment, bios_data::cursor_position_page0,
                            static_cast<uint16_t>(row << 8 | col));
    }
    void put(uint8_t ch) {
        // AH 0x0E is teletype output. BL holds colour 7, which must not reach the screen: in text
        // mode the cell keeps the attribute it had.
        machine::Registers r = regs(static_cast<uint16_t>(0x0E00 | ch), 0x0007);
        pc.interrupt(0x10, r);
    }
    uint16_t cursor() const { return support::bios_word(pc, bios_data::cursor_position_page0); }
    uint16_t cell(int col, int row) const { return support::cell(pc, 0xB800, col, row); }
    Pc pc;
};

TEST(Teletype, WritesTheCharacterKeepsTheAttributeAndWrapsAtTheLastColumn) {
    Teletype t;
    t.at(79, 3);
    t.put('A');
    // The character byte changes from 0x2E to 0x41 and the attribute 0x1F stays. The cursor goes
    // on to column 0 of row 4, that is 0x0400.
    EXPECT_EQ(t.cell(79, 3), 0x1F41);
    EXPECT_EQ(t.cursor(), 0x0400);
}

// The control codes act on the cursor or the bell and must leave all cells alone. A backspace does
// not erase, and at column 0 it stays there and does not go back to the row above.
TEST(Teletype, BellBackspaceCarriageReturnAndLineFeed) {
    const struct {
        const char* what;
        uint8_t ch;
        uint8_t col, row;
        uint16_t cursor_after;
        uint64_t bells;
    } cases[] = {
        {"bell", 7, 5, 3, 0x0305, 1},
        {"backspace", 8, 5, 3, 0x0304, 0},
        {"backspace at column 0", 8, 0, 3, 0x0300, 0},
        {"carriage return", 13, 5, 3, 0x0300, 0},
        {"line feed", 10, 5, 3, 0x0405, 0},
    };
    for (const auto& c : cases) {
        Teletype t;
        t.at(c.col, c.row);
        const uint64_t bells = t.pc.bells();
        t.put(c.ch);
        EXPECT_EQ(t.cursor(), c.cursor_after) << c.what;
        EXPECT_EQ(t.pc.bells() - bells, c.bells) << c.what;
        // 80 columns by 25 rows are 2000 cells; index 85, for example, is column 5 of row 1.
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(t.cell(i % 80, i / 80), 0x1F2E) << c.what << " wrote cell " << i;
        }
    }
}

TEST(Teletype, ALineFeedOnTheBottomRowScrollsTheScreenUp) {
    Teletype t;
    for (int row = 0; row < 25; ++row) {
        // A row takes 160 bytes, two for each cell. The first cell of every row gets a character
        // of its own, so a scroll by the wrong number of rows shows.
        t.pc.memory().write16(0xB800, static_cast<uint16_t>(row * 160),
                              static_cast<uint16_t>(0x1F41 + row));
    }
    // Row 24, column 7, the place of the cursor. The new bottom row must take its attribute, 0x4E,
    // from this cell; with any other source the blanks would come out in 0x1F.
    t.pc.memory().write16(0xB800, 24 * 160 + 2 * 7, 0x4E2E);  // the attribute under the cursor
    t.at(7, 24);
    t.put(10);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(t.cell(0, row), 0x1F41 + row + 1) << "row " << row;
    for (int col = 0; col < 80; ++col) EXPECT_EQ(t.cell(col, 24), 0x4E20) << "col " << col;
    EXPECT_EQ(t.cursor(), 24 << 8 | 7);
    // 25 rows of 160 bytes end at 3999, so offset 4000 is the first word that a scroll must not
    // touch.
    EXPECT_EQ(t.pc.memory().read16(0xB800, 4000), 0x1F2E);  // nothing below the screen
}

TEST(Teletype, TheLastCellOfTheScreenScrollsToo) {
    Teletype t;
    t.at(79, 24);
    t.put('Z');
    // The character is written in row 24 first and then moves up with the scroll, so it is found
    // in row 23.
    EXPECT_EQ(t.cell(79, 23), 0x1F5A);
    EXPECT_EQ(t.cursor(), 24 << 8);
}

// The answer has the columns in AH and the mode in AL: 0x5003 is 80 columns in mode 3, 0x2801 is
// 40 columns in mode 1. BH returns the active page and BL must keep its 0x34.
TEST(Video, ModeAndColumnsComeFromTheBiosDataArea) {
    const struct {
        Profile profile;
        uint16_t ax;
    } cases[] = {{Profile::vga, 0x5003}, {Profile::mda, 0x5007}, {Profile::cga40, 0x2801}};
    for (const auto& c : cases) {
        Pc pc(c.profile);
        machine::Registers r = regs(0x0F00, 0x1234);
        pc.interrupt(0x10, r);
        EXPECT_EQ(r.ax, c.ax) << pcmodel::profile_info(c.profile).name;
        EXPECT_EQ(r.bx, 0x0034) << pcmodel::profile_info(c.profile).name;  // BH page 0
    }
}

TEST(Video, CursorShapeAndPosition) {
    Pc pc;
    machine::Registers r = regs(0x0100, 0, 0x0B0C);
    pc.interrupt(0x10, r);
    r = regs(0x0200, 0, 0, 0x1712);
    pc.interrupt(0x10, r);
    r = regs(0x0300);
    pc.interrupt(0x10, r);
    EXPECT_EQ(r.cx, 0x0B0C);
    EXPECT_EQ(r.dx, 0x1712);
    // BH selects the page.
    r = regs(0x0200, 0x0100, 0, 0x0101);  // page 1 leaves page 0 alone
    pc.interrupt(0x10, r);
    EXPECT_EQ(support::bios_word(pc, bios_data::cursor_position_page0), 0x1712);
}

TEST(Video, OnlyEgaClassProfilesAnswerTheEgaInformationCall) {
    const struct {
        Profile profile;
        bool answers;
    } cases[] = {{Profile::vga, true},     {Profile::ega, true},     {Profile::cga, false},
                 {Profile::cga_at, false}, {Profile::cga_co, false}, {Profile::mda, false},
                 {Profile::cga40, false}};
    for (const auto& c : cases) {
        Pc pc(c.profile);
        // BH and CX start with values that a real answer would replace, so silence and an answer
        // can be told apart.
        machine::Registers r = regs(0x1200, 0xFF10, 0xFFFF);
        pc.interrupt(0x10, r);
        // Two conditions and not one with its opposite: if only one of BX and CX changed, both
        // would be false and the case would fail for either kind of machine.
        const bool answered = r.bx != 0xFF10 && r.cx != 0xFFFF;
        const bool untouched = r.bx == 0xFF10 && r.cx == 0xFFFF;
        EXPECT_EQ(answered, c.answers) << pcmodel::profile_info(c.profile).name;
        EXPECT_EQ(untouched, !c.answers) << pcmodel::profile_info(c.profile).name;
        r = regs(0x1200, 0xFF20, 0xFFFF);  // another subfunction: no answer
        pc.interrupt(0x10, r);
        EXPECT_EQ(r.bx, 0xFF20);
    }
}

TEST(Profiles, EachMachineSetsUpItsBiosDataAndRom) {
    const struct {
        Profile profile;
        const char* name;
        uint8_t mode;
        uint16_t columns, equipment_video, crt_base;
        uint8_t id;
        bool co;
    } cases[] = {
        {Profile::vga, "vga", 3, 80, 0x20, 0x3D4, 0xFC, false},
        {Profile::ega, "ega", 3, 80, 0x00, 0x3D4, 0xFC, false},
        {Profile::cga, "cga", 3, 80, 0x20, 0x3D4, 0xFF, false},
        {Profile::cga_at, "cga-at", 3, 80, 0x20, 0x3D4, 0xFC, false},
        {Profile::cga_co, "cga-co", 3, 80, 0x20, 0x3D4, 0xFF, true},
        {Profile::mda, "mda", 7, 80, 0x30, 0x3B4, 0xFF, false},
        {Profile::cga40, "cga40", 1, 40, 0x10, 0x3D4, 0xFC, false},
    };
    for (const auto& c : cases) {
        Profile found = Profile::vga;
        ASSERT_TRUE(pcmodel::profile_from_name(c.name, found)) << c.name;
        EXPECT_EQ(found, c.profile) << c.name;
        Pc pc(c.profile);
        const Memory& m = pc.memory();
        EXPECT_EQ(m.read8(bios_data::segment, bios_data::video_mode), c.mode) << c.name;
        EXPECT_EQ(m.read16(bios_data::segment, bios_data::video_columns), c.columns) << c.name;
        // Bits 4 and 5 of the equipment word give the initial video mode; the mask keeps the other
        // equipment bits out of the comparison.
        EXPECT_EQ(m.read16(bios_data::segment, bios_data::equipment_word) & 0x30, c.equipment_video)
            << c.name;
        EXPECT_EQ(m.read16(bios_data::segment, bios_data::crt_base_port), c.crt_base) << c.name;
        EXPECT_EQ(m.read8(system_rom::segment, system_rom::machine_id), c.id) << c.name;
        // Read as a little-endian word, 0x4F43 is the two bytes \"CO\". The comparison also
        // requires that the other profiles do not have it.
        EXPECT_EQ(m.read16(system_rom::segment, system_rom::signature) == 0x4F43, c.co) << c.name;
        EXPECT_EQ(m.read16(bios_data::segment, bios_data::keyboard_head),
                  bios_data::keyboard_buffer);
        EXPECT_EQ(m.read16(bios_data::segment, bios_data::keyboard_tail),
                  bios_data::keyboard_buffer);
        // Mode 7 is the monochrome one, with its text memory at 0xB000 and not 0xB800.
        const uint16_t seg = c.mode == 7 ? 0xB000 : 0xB800;
        EXPECT_EQ(m.read16(seg, 0), 0x0720) << c.name;
        // Offset 3998 is the last cell of an 80 by 25 screen. It must be blank for the 40-column
        // profile too, whose visible screen ends earlier.
        EXPECT_EQ(m.read16(seg, 3998), 0x0720) << c.name;
    }
    // Set to a value other than the first profile, so a failed lookup that wrote a default would
    // be seen. Names are matched with their case, so \"VGA\" is not found.
    Profile unchanged = Profile::ega;
    EXPECT_FALSE(pcmodel::profile_from_name("VGA", unchanged));
    EXPECT_FALSE(pcmodel::profile_from_name("", unchanged));
    EXPECT_EQ(unchanged, Profile::ega);
}

TEST(CrtStatus, BitZeroGoesLowAndHighSoEveryWaitEnds) {
    for (Profile profile : {Profile::cga, Profile::mda}) {
        Pc pc(profile);
        // The status port lies six above the base port: 0x3DA for colour and 0x3BA for monochrome.
        const uint16_t port = static_cast<uint16_t>(pc.profile().crt_base_port + 6);
        uint8_t previous = pc.port_in(port) & 1;
        for (int i = 0; i < 10; ++i) {
            const uint8_t now = pc.port_in(port) & 1;
            // The bit changes at each read, so a loop that waits for either state ends after at
            // most two reads.
            EXPECT_NE(now, previous);
            previous = now;
        }
        // Ten changes make five full turns of low and high, and each counts as one wait.
        EXPECT_EQ(pc.retrace_waits(), 5u);
        // The exclusive or of both addresses with the one in use leaves the other: 0x3DA in gives
        // 0x3BA out.
        EXPECT_EQ(pc.port_in(0x3BA ^ 0x3DA ^ port), 0xFF);  // the other adapter's port: nothing
    }
}

TEST(FarCalls, AnAddressWithoutAHandlerReturnsEveryRegisterUnchanged) {
    Pc pc;
    machine::Registers r{0x1111, 0x2222, 0x3333, 0x4444, 0x0246};
    pc.far_call({0x5000, 0x0010}, r);
    EXPECT_EQ(r.ax, 0x1111);
    EXPECT_EQ(r.bx, 0x2222);
    EXPECT_EQ(r.cx, 0x3333);
    EXPECT_EQ(r.dx, 0x4444);
    EXPECT_EQ(r.flags, 0x0246);
    // A call that nobody answers is still recorded.
    ASSERT_EQ(pc.far_calls().size(), 1u);
    EXPECT_EQ(pc.far_calls()[0].target.segment, 0x5000);
}

TEST(FarCalls, AHandlerAtTheSameLinearAddressAnswers) {
    Pc pc;
    // 0x5000:0x0010 and 0x5001:0x0000 both are 0x50010, so a handler has to be found by the linear
    // address and not by the pair.
    pc.set_far_handler({0x5000, 0x0010}, [](machine::Registers& r) { r.ax = 0xCAFE; });
    machine::Registers r = regs(1, 2, 3, 4);
    pc.far_call({0x5001, 0x0000}, r);
    EXPECT_EQ(r.ax, 0xCAFE);
    EXPECT_EQ(pc.far_calls()[0].in.ax, 1);
    EXPECT_EQ(pc.far_calls()[0].out.ax, 0xCAFE);
}

TEST(Timer, TicksEighteenPointTwoTimesASecond) {
    Pc pc;
    const struct {
        uint64_t seconds;
        uint32_t ticks;
    } cases[] = {{1, 18}, {10, 182}, {60, 1092}, {3600, 65543}};
    // advance() adds to the clock, so only the difference from the last case is passed on. The
    // expected counts are totals since the start.
    uint64_t elapsed = 0;
    for (const auto& c : cases) {
        pc.advance((c.seconds - elapsed) * 1'000'000'000ull);
        elapsed = c.seconds;
        EXPECT_EQ(pc.ticks(), c.ticks) << c.seconds << " s";
        // The BIOS keeps the count in two words, low word first. Only the last case needs the high
        // one: 65543 is 0x10007.
        const uint32_t stored =
            pc.memory().read16(bios_data::segment, bios_data::timer_ticks) |
            uint32_t{pc.memory().read16(bios_data::segment, bios_data::timer_ticks + 2)} << 16;
        EXPECT_EQ(stored, c.ticks) << c.seconds << " s";
    }
}

TEST(Timer, TheCountWrapsAtMidnightAndSetsTheOverflowFlag) {
    Pc pc;
    pc.advance(86'400ull * 1'000'000'000ull);
    // ticks() goes on counting past midnight. The count in the BIOS data area starts again after
    // 0x1800B0, that is 1573040, so the same moment reads 2 there.
    EXPECT_EQ(pc.ticks(), 1573042u);  // 0x1800B0 ticks make a day
    EXPECT_EQ(pc.memory().read16(bios_data::segment, bios_data::timer_ticks), 2);
    EXPECT_EQ(pc.memory().read16(bios_data::segment, bios_data::timer_ticks + 2), 0);
    EXPECT_EQ(pc.memory().read8(bios_data::segment, bios_data::timer_overflow), 1);
}

TEST(Timer, TickHooksRunOncePerTick) {
    Pc pc;
    int hooks = 0;
    pc.add_tick_hook([&] { ++hooks; });
    // A single advance over many ticks must call the hook for each of them and not once for the
    // whole step.
    pc.advance(1'000'000'000ull);
    EXPECT_EQ(hooks, 18);
}

TEST(Run, ExitEndsTheRunWithItsStatus) {
    Pc pc;
    bool after = false;
    const pcmodel::RunResult result = pc.run([&] {
        // Does not return to its caller: the run ends here, and \"after\" proves that the next
        // statement was not reached.
        machine::exit_process(3);
        after = true;
    });
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(after);
}

TEST(Run, AStopRequestedWhileWaitingForAKeyEndsTheRunAsWaiting) {
    Pc pc;
    support::LambdaHost host;
    // The keyboard is empty, so the program's blocking read becomes idle and calls this. Without
    // the stop request the read would go on waiting.
    host.on_idle = [](Pc& p) { p.request_stop(); };
    pc.set_host(&host);
    const pcmodel::RunResult result = pc.run([] {
        machine::Registers r{0x0000, 0, 0, 0, 0};
        machine::bios_interrupt(0x16, r);
    });
    // A run that was stopped is not an ended one; callers use this to tell a program still waiting
    // for input from one that has exited.
    EXPECT_FALSE(result.ended);
}

TEST(Run, TheProgramGetsItsNameAndArguments) {
    Pc pc;
    pc.set_arguments({"@AKAA:AABA", "second"});
    // Static because the program is passed as a plain function pointer, and a lambda converts to
    // one only when it captures nothing. It is cleared before use since it outlives the test.
    static std::vector<std::string> seen;
    seen.clear();
    pc.run(+[](int argc, char** argv) {
        for (int i = 0; i < argc; ++i) seen.emplace_back(argv[i]);
        // As in C, a null pointer must follow the last argument.
        EXPECT_EQ(argv[argc], nullptr);
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], "@AKAA:AABA");
    EXPECT_EQ(seen[2], "second");
}

TEST(SharedData, BuffersLiveInTheDataSegmentAtTheirOffsets) {
    Pc pc;
    pc.activate();
    uint8_t* buffer = machine::shared_data();
    // Near pointers are offsets in the data segment. The offset must move with the pointer, here
    // by 6, because the program hands it to code that finds the buffer by segment and offset.
    const uint16_t offset = machine::near_offset(buffer + 6);
    EXPECT_EQ(offset, pcmodel::SHARED_DATA_OFFSET + 6);
    buffer[6] = 0x77;
    EXPECT_EQ(pc.memory().read8(pcmodel::DATA_SEGMENT, offset), 0x77);
}

TEST(Cp437, EveryCodeButZeroRoundTrips) {
    // Code 0 is left out because it is shown as a blank, like 0x20, and one character cannot lead
    // back to two codes.
    for (unsigned code = 1; code < 256; ++code) {
        uint8_t back = 0;
        ASSERT_TRUE(
            pcmodel::unicode_to_cp437(pcmodel::cp437_to_unicode(static_cast<uint8_t>(code)), back))
            << "code " << code;
        EXPECT_EQ(back, code);
    }
    EXPECT_EQ(pcmodel::cp437_to_unicode(0), U' ');
    EXPECT_EQ(pcmodel::cp437_to_unicode(0xC9), U'╔');
    EXPECT_EQ(pcmodel::cp437_to_unicode(0xB0), U'░');
    uint8_t code = 0;
    // The euro sign is not in code page 437, so the conversion has to report failure.
    EXPECT_FALSE(pcmodel::unicode_to_cp437(U'€', code));
}

// One character for each length of UTF-8, from one byte to four. The last lies above U+FFFF, where
// a 16-bit conversion would fail.
TEST(Cp437, Utf8Encoding) {
    std::string out;
    pcmodel::append_utf8(out, U'A');
    pcmodel::append_utf8(out, U'é');
    pcmodel::append_utf8(out, U'╔');
    pcmodel::append_utf8(out, U'\U0001F600');
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

TEST(KeyboardLayout, EveryPrintableCharacterHasAKey) {
    // A key word has the character in the low byte and the scan code in the high one. The scan
    // code must not be 0 here, as that would mean the character has no key.
    for (unsigned ch = 0x20; ch < 0x7F; ++ch) {
        const uint16_t word = pcmodel::key_word_for_char(static_cast<uint8_t>(ch));
        EXPECT_EQ(word & 0xFF, ch) << "char " << static_cast<char>(ch);
        EXPECT_NE(word >> 8, 0) << "char " << static_cast<char>(ch);
    }
    EXPECT_EQ(pcmodel::key_word_for_char('a'), 0x1E61);
    EXPECT_EQ(pcmodel::key_word_for_char('A'), 0x1E41);
    EXPECT_EQ(pcmodel::key_word_for_char(' '), 0x3920);
    // A character beyond ASCII has no key on this layout and goes in with scan code 0.
    EXPECT_EQ(pcmodel::key_word_for_char(0x82), 0x0082);
    // Control keeps the scan code of the letter and turns the character into its place in the
    // alphabet, 1 for a and 26 (0x1A) for z. Alt leaves the character at 0, so only the scan code
    // tells the letters apart.
    EXPECT_EQ(pcmodel::ctrl_letter('a'), 0x1E01);
    EXPECT_EQ(pcmodel::ctrl_letter('z'), 0x2C1A);
    EXPECT_EQ(pcmodel::alt_letter('x'), 0x2D00);
}

}  // namespace
