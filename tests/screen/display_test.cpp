/*
 * Runs init_display on model PCs and compares the global screen state it leaves with tables of
 * expected values. Each case builds a PC from a profile, alters its BIOS data, ROM bytes or
 * interrupt answers, activates it and only then calls init_display, which takes no PC as argument.
 * The first test covers the adapter, the snow check, the status port and the row sizes. The second
 * covers the cursor shape, which must end up the same in the screen state and in the BIOS data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pcmodel/pc.h"
#include "screen/screen_state.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;

// Replaces only the two video bits, 0x30, and keeps the rest of the word: 0x4463 with bits 0x30
// becomes 0x4473. The argument must lie within 0x30, since it is merged in without a mask.
void set_equipment_video(Pc& pc, uint16_t bits) {
    const uint16_t word = support::bios_word(pc, bios_data::equipment_word);
    pc.memory().write16(bios_data::segment, bios_data::equipment_word,
                        static_cast<uint16_t>((word & ~0x30) | bits));
}
// Writes straight into the model's memory, so a case can give a profile a machine ID that is not
// its own.
void set_machine_id(Pc& pc, uint8_t id) {
    pc.memory().write8(system_rom::segment, system_rom::machine_id, id);
}
void set_co(Pc& pc) {
    pc.memory().write8(system_rom::segment, system_rom::signature, 'C');
    pc.memory().write8(system_rom::segment, system_rom::signature + 1, 'O');
}

// An adapter BIOS that answers the EGA information call only half: it changes one of the two
// registers the answer is told by.
void ega_changes_only(Pc& pc, bool bx, bool cx) {
    // The flags are captured by value because the hook is called after this function has returned.
    // It claims only interrupt 0x10 with AH = 0x12 and returns false for other calls.
    pc.set_interrupt_hook([bx, cx](uint8_t vector, machine::Registers& r) {
        if (vector != 0x10 || (r.ax >> 8) != 0x12) return false;
        // A register whose flag is false keeps what the caller put in it, which is how the half
        // answers of the table come about.
        if (bx) r.bx = 0x0003;
        if (cx) r.cx = 0x0009;
        return true;
    });
}

// One row holds a machine and the state expected from it. In the table row_bytes is two bytes per
// column, 160 for 80 columns and 80 for 40, and row_skip is always 2 less.
struct DisplayCase {
    const char* what;
    Profile profile;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the PC they are given.
    void (*adjust)(Pc&);
    uint8_t video_mode;
    uint16_t video_seg;
    uint8_t color_adapter;
    uint8_t snow_check;
    uint16_t status_port;
    uint16_t row_bytes;
    uint16_t row_skip;
};

// Stands in for "no change", so the test can call adjust without a null check.
void none(Pc&) {}

// Most rows change one thing against a plain profile, so a failing row points at the rule
// concerned. For example, the cga profile keeps its snow check of 0xFF with IDs 0xFB and 0xFE, but
// loses it with 0xFD, 0xFA and 0x00, with equipment bits 0x00, or when the EGA call changes both
// registers.
const DisplayCase display_cases[] = {
    {"vga", Profile::vga, none, 3, 0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"ega", Profile::ega, none, 3, 0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"cga", Profile::cga, none, 3, 0xB800, 0xFF, 0xFF, 0x3DA, 160, 158},
    {"cga-at", Profile::cga_at, none, 3, 0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"cga-co", Profile::cga_co, none, 3, 0xB800, 0, 0, 0x3DA, 160, 158},
    {"mda", Profile::mda, none, 7, 0xB000, 0, 0, 0x3BA, 160, 158},
    {"cga40", Profile::cga40, none, 1, 0xB800, 0xFF, 0, 0x3DA, 80, 78},
    {"colour mode, equipment 0x30", Profile::vga, [](Pc& pc) { set_equipment_video(pc, 0x30); }, 3,
     0xB000, 0, 0, 0x3DA, 160, 158},
    {"mode 7 looks at nothing else", Profile::mda,
     [](Pc& pc) {
         // These three changes affect the result in colour modes, yet the expected values equal
         // those of the plain mda row: mode 7 settles the outcome by itself.
         set_equipment_video(pc, 0x00);
         set_co(pc);
         set_machine_id(pc, 0xFF);
     },
     7, 0xB000, 0, 0, 0x3BA, 160, 158},
    {"an EGA answer that changes only BX is none", Profile::cga,
     [](Pc& pc) { ega_changes_only(pc, true, false); }, 3, 0xB800, 0xFF, 0xFF, 0x3DA, 160, 158},
    {"an EGA answer that changes only CX is none", Profile::cga,
     [](Pc& pc) { ega_changes_only(pc, false, true); }, 3, 0xB800, 0xFF, 0xFF, 0x3DA, 160, 158},
    {"an EGA answer that changes both is one", Profile::cga,
     [](Pc& pc) { ega_changes_only(pc, true, true); }, 3, 0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"equipment 0x00 without an EGA answer", Profile::cga,
     [](Pc& pc) { set_equipment_video(pc, 0x00); }, 3, 0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"EGA answer with equipment 0x10", Profile::vga, [](Pc& pc) { set_equipment_video(pc, 0x10); },
     3, 0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"EGA answer wins over ID 0xFF", Profile::vga, [](Pc& pc) { set_machine_id(pc, 0xFF); }, 3,
     0xB800, 0xFF, 0, 0x3DA, 160, 158},
    {"cga, equipment 0x10", Profile::cga, [](Pc& pc) { set_equipment_video(pc, 0x10); }, 3, 0xB800,
     0xFF, 0xFF, 0x3DA, 160, 158},
    {"cga, other equipment bits set", Profile::cga,
     [](Pc& pc) { pc.memory().write16(bios_data::segment, bios_data::equipment_word, 0xC2E1); }, 3,
     0xB800, 0xFF, 0xFF, 0x3DA, 160, 158},
    {"cga, ID 0xFB", Profile::cga, [](Pc& pc) { set_machine_id(pc, 0xFB); }, 3, 0xB800, 0xFF, 0xFF,
     0x3DA, 160, 158},
    {"cga, ID 0xFE", Profile::cga, [](Pc& pc) { set_machine_id(pc, 0xFE); }, 3, 0xB800, 0xFF, 0xFF,
     0x3DA, 160, 158},
    {"cga, ID 0xFD", Profile::cga, [](Pc& pc) { set_machine_id(pc, 0xFD); }, 3, 0xB800, 0xFF, 0,
     0x3DA, 160, 158},
    {"cga, ID 0xFA", Profile::cga, [](Pc& pc) { set_machine_id(pc, 0xFA); }, 3, 0xB800, 0xFF, 0,
     0x3DA, 160, 158},
    {"cga, ID 0x00", Profile::cga, [](Pc& pc) { set_machine_id(pc, 0x00); }, 3, 0xB800, 0xFF, 0,
     0x3DA, 160, 158},
    {"\"CO\" with ID 0xFC", Profile::cga_co, [](Pc& pc) { set_machine_id(pc, 0xFC); }, 3, 0xB800, 0,
     0, 0x3DA, 160, 158},
    {"\"OC\" is no signature", Profile::cga,
     [](Pc& pc) {
         // The right letters in the wrong order: color_adapter must stay 0xFF, where the true
         // signature gives 0.
         pc.memory().write8(system_rom::segment, system_rom::signature, 'O');
         pc.memory().write8(system_rom::segment, system_rom::signature + 1, 'C');
     },
     3, 0xB800, 0xFF, 0xFF, 0x3DA, 160, 158},
    {"status port follows the BIOS base port", Profile::cga,
     [](Pc& pc) { pc.memory().write16(bios_data::segment, bios_data::crt_base_port, 0x3B4); }, 3,
     0xB800, 0xFF, 0xFF, 0x3BA, 160, 158},
    {"40 columns asked of the BIOS", Profile::vga,
     [](Pc& pc) { pc.memory().write16(bios_data::segment, bios_data::video_columns, 40); }, 3,
     0xB800, 0xFF, 0, 0x3DA, 80, 78},
};

TEST(InitDisplay, EveryMachineGivesItsRowOfTheOutcomeTable) {
    for (const DisplayCase& c : display_cases) {
        // A new PC for each row keeps one row's changes out of the next.
        Pc pc(c.profile);
        c.adjust(pc);
        pc.activate();
        // Leftovers of an earlier run must not survive.
        std::memset(&screen, 0xA5, sizeof screen);
        // Every byte of screen is 0xA5 at this point, a value no row expects, so a checked field
        // that init_display fails to set shows up as a mismatch.
        init_display();
        EXPECT_EQ(screen.video_mode, c.video_mode) << c.what;
        EXPECT_EQ(screen.video_seg, c.video_seg) << c.what;
        EXPECT_EQ(screen.color_adapter, c.color_adapter) << c.what;
        EXPECT_EQ(screen.snow_check, c.snow_check) << c.what;
        EXPECT_EQ(screen.status_port, c.status_port) << c.what;
        EXPECT_EQ(screen.row_bytes, c.row_bytes) << c.what;
        EXPECT_EQ(screen.row_skip, c.row_skip) << c.what;
        // These four do not depend on the machine, so they are checked as constants and have no
        // column in the table.
        EXPECT_EQ(screen.text_attr, 7) << c.what;
        EXPECT_EQ(screen.loops_per_ms, 0) << c.what;
        EXPECT_EQ(screen.text_col, 0) << c.what;
        EXPECT_EQ(screen.text_row, 0) << c.what;
    }
}

// A shape word holds the cursor's start line in the high byte and its end line in the low byte.
struct CursorCase {
    Profile profile;
    uint16_t shape_at_start;
    uint16_t shape_after;  // saved_cursor_shape and the BIOS's shape
};

TEST(InitDisplay, RepairsAnUnusableCursorShape) {
    // A shape is replaced when either byte is above 14: 0x0F0E and 0x0E0F fail by one, while
    // 0x0E0E passes. A start below the end, as in 0x0706, is left alone. The replacement is 0x0B0C
    // on the mda profile and 0x0607 on the others. On mda exactly 0x0607 is replaced too, although
    // both bytes are in range, but 0x0608 is kept.
    const CursorCase cases[] = {
        {Profile::vga, 0x0607, 0x0607},   {Profile::mda, 0x0607, 0x0B0C},
        {Profile::vga, 0x2020, 0x0607},   {Profile::mda, 0x2020, 0x0B0C},
        {Profile::vga, 0x2607, 0x0607},   {Profile::vga, 0x2000, 0x0607},
        {Profile::vga, 0x0F0E, 0x0607},   {Profile::vga, 0x0E0F, 0x0607},
        {Profile::vga, 0x000F, 0x0607},   {Profile::vga, 0x0F00, 0x0607},
        {Profile::vga, 0xFFFF, 0x0607},   {Profile::mda, 0x0E0F, 0x0B0C},
        {Profile::vga, 0x0E0E, 0x0E0E},   {Profile::vga, 0x0B0C, 0x0B0C},
        {Profile::vga, 0x0007, 0x0007},   {Profile::vga, 0x0000, 0x0000},
        {Profile::vga, 0x0706, 0x0706},   {Profile::mda, 0x0B0C, 0x0B0C},
        {Profile::mda, 0x0D0E, 0x0D0E},   {Profile::mda, 0x0607 + 1, 0x0608},
        {Profile::cga40, 0x0607, 0x0607}, {Profile::cga40, 0x2020, 0x0607},
    };
    for (const CursorCase& c : cases) {
        Pc pc(c.profile);
        // Must come before init_display, which reads the shape the PC starts with.
        pc.memory().write16(bios_data::segment, bios_data::cursor_shape, c.shape_at_start);
        pc.activate();
        init_display();
        const std::string what = std::string(pcmodel::profile_info(c.profile).name) + " shape " +
                                 support::hex4(c.shape_at_start);
        EXPECT_EQ(screen.saved_cursor_shape, c.shape_after) << what;
        // The repair has to reach the BIOS's own word as well, or the two copies would disagree.
        EXPECT_EQ(support::bios_word(pc, bios_data::cursor_shape), c.shape_after) << what;
        // Holds for every row whatever its expected value, so a wrong entry in the table cannot
        // hide a shape out of range.
        EXPECT_LE(screen.saved_cursor_shape >> 8, 14) << what;
        EXPECT_LE(screen.saved_cursor_shape & 0xFF, 14) << what;
    }
}

}  // namespace
