/*
 * Runs program_entry from start to end on a modelled PC and judges it by what it leaves behind:
 * the far calls made, the exit status, the screen cells and the BIOS cursor words. Memory, far
 * handlers, keys and arguments must all be in place before pc.run, and one key is enough to end a
 * run. The first two tests follow the engine gate, whose state lives outside Pc and so outlasts
 * one machine. The last compares each ending with a Run ending on the same profile.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gate.h"
#include "engine/operations.h"
#include "pcmodel/pc.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;

// A BIOS key word holds the scan code in the high byte and the character in the low one: 0x13 and
// 'R' (0x52) here, 0x10 and 'Q' (0x51) below.
constexpr uint16_t KEY_R = 0x1352;  // the Run hotkey
constexpr uint16_t KEY_Q = 0x1051;  // Quit, don't save

// A resident engine: "RVT" at offset 0 of its segment, an entry that answers ENG_ATTACH.
void install_engine(Pc& pc, uint16_t segment, uint16_t offset) {
    // The signature goes to offset 0 whatever the entry's offset is, so two entries can share one
    // segment and one signature, as 0A00:0010 and 0A00:0000 do below.
    pc.memory().write8(segment, 0, 'R');
    pc.memory().write8(segment, 1, 'V');
    pc.memory().write8(segment, 2, 'T');
    pc.set_far_handler({segment, offset}, [](machine::Registers& r) {
        if (r.bx == ENG_ATTACH) r.ax = 0;  // linked, but the built-in settings stay
    });
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string out;
    for (const std::string& a : arguments) out += " [" + a + "]";
    return out.empty() ? " (none)" : out;
}

// Compares the halves, not the byte they lead to: 0A00:0010 and 0A01:0000 are the same place in
// memory but count as different here.
bool same(machine::FarAddress a, machine::FarAddress b) {
    return a.segment == b.segment && a.offset == b.offset;
}

struct EntryCase {
    std::vector<std::string> arguments;
    bool linked;
    machine::FarAddress engine;  // where every call goes when linked
};

TEST(ProgramEntry, LinksToTheEngineTheLastAcceptedArgumentNames) {
    const EntryCase cases[] = {
        {{}, false, {}},
        {{"@AKAA:AABA"}, true, {0x0A00, 0x0010}},
        {{"@AKAA:AAZA"}, true, {0x0A00, 0x0000}},  // a zero half is still tried
        {{"@akaa:aaba"}, false, {}},
        {{"@ADAA:AAAA", "@AKAA:AABA"}, true, {0x0A00, 0x0010}},
        {{"@AKAA:AABA", "@ADAA:AAAA"}, true, {0x0300, 0x0000}},
        {{"@AKAA:AABA", "@AKAA:AZZA"}, true, {0x0A00, 0x0000}},
        {{"@AKAA:AABA", "@ZZZZ:ZZZZ"}, false, {}},  // 0:0 after a good one: unlinked
        {{"@AKAA:AABA", "@AKAA:AABAB"}, true, {0x0A00, 0x0010}},
        {{"@AFAA:AABA"}, false, {}},  // no signature at 0500:0000
    };
    // Each case gets a new machine, so the list of far calls holds only its own run.
    for (const EntryCase& c : cases) {
        Pc pc(Profile::vga);
        // Two entries share segment 0A00 so that an offset that decodes to 0010 can be told from
        // one that falls to 0000. The third, at 0300, shows which of two arguments won.
        install_engine(pc, 0x0A00, 0x0010);
        install_engine(pc, 0x0A00, 0x0000);
        install_engine(pc, 0x0300, 0x0000);
        support::KeyFeeder keys({KEY_R});
        pc.set_host(&keys);
        pc.set_arguments(c.arguments);
        const pcmodel::RunResult result = pc.run(program_entry);
        EXPECT_TRUE(result.ended) << joined(c.arguments);
        EXPECT_EQ(result.status, 0) << joined(c.arguments);

        const auto& calls = pc.far_calls();
        ASSERT_FALSE(calls.empty()) << joined(c.arguments);
        EXPECT_EQ(calls.back().in.bx, ENG_SYNC) << joined(c.arguments);
        // An unlinked program makes its engine calls all the same; they go to the return stub, so
        // the list is not empty and still ends with ENG_SYNC.
        const machine::FarAddress expected = c.linked ? c.engine : machine::far_return_stub();
        for (const pcmodel::FarCall& call : calls) {
            ASSERT_TRUE(same(call.target, expected))
                << joined(c.arguments) << ": code " << call.in.bx << " went to "
                << support::hex4(call.target.segment) << ':' << support::hex4(call.target.offset);
        }
        // Holds both ways: a linked run must start with ENG_ATTACH, and an unlinked one must start
        // with some other code. For 0500:0000 this shows that the missing signature is noticed
        // before any attach.
        EXPECT_EQ(calls.front().in.bx == ENG_ATTACH, c.linked) << joined(c.arguments);
        if (c.linked) {
            EXPECT_EQ(calls.front().in.cx, 256) << joined(c.arguments);
        }
    }
}

// The first run links the gate and its Pc is then gone. The second machine has no engine and gets
// no argument, so a gate left as it was would send calls to 0A00:0010, where nothing is installed.
TEST(ProgramEntry, AGateLinkedByAnEarlierRunIsResetAtStart) {
    {
        Pc pc(Profile::vga);
        install_engine(pc, 0x0A00, 0x0010);
        support::KeyFeeder keys({KEY_R});
        pc.set_host(&keys);
        pc.set_arguments({"@AKAA:AABA"});
        pc.run(program_entry);
    }
    Pc pc(Profile::vga);
    support::KeyFeeder keys({KEY_R});
    pc.set_host(&keys);
    pc.run(program_entry);
    for (const pcmodel::FarCall& call : pc.far_calls()) {
        ASSERT_TRUE(same(call.target, machine::far_return_stub())) << "code " << call.in.bx;
    }
    EXPECT_EQ(engine_present, 0);
}

struct Ending {
    pcmodel::RunResult result;
    std::vector<uint16_t> rows;  // 25 rows of 80 cells
    uint16_t cursor_position;
    uint16_t cursor_shape;
};

Ending run_to_the_end(Profile profile, uint16_t shape_at_start, uint16_t key) {
    Pc pc(profile);
    // Must come before the run, because the shape in force at the start decides the one expected
    // at the end.
    pc.memory().write16(bios_data::segment, bios_data::cursor_shape, shape_at_start);
    support::KeyFeeder keys({key});
    pc.set_host(&keys);
    Ending e;
    e.result = pc.run(program_entry);
    const uint16_t seg = profile == Profile::mda ? 0xB000 : 0xB800;
    // Copies the screen row by row, so cell i is column i % 80 of row i / 80; the last, 1999, is
    // column 79 of row 24.
    for (int i = 0; i < 2000; ++i) e.rows.push_back(support::cell(pc, seg, i % 80, i / 80));
    e.cursor_position = support::bios_word(pc, bios_data::cursor_position_page0);
    e.cursor_shape = support::bios_word(pc, bios_data::cursor_shape);
    return e;
}

struct LeaveCase {
    Profile profile;
    uint16_t key;
    uint16_t shape_at_start;
    uint16_t shape_at_end;
    bool scrolled;  // the form one line higher than after Run
};

TEST(ProgramEntry, LeavesTheFormWithRow24BlankAndTheCursorOnRow23) {
    const LeaveCase cases[] = {
        {Profile::vga, KEY_R, 0x0607, 0x0607, false},
        {Profile::vga, KEY_Q, 0x0607, 0x0607, true},
        {Profile::cga, KEY_R, 0x2020, 0x0607, false},     // hidden at start: standard at the end
        {Profile::cga_co, KEY_Q, 0x0D0E, 0x0D0E, false},  // monochrome scheme: no scroll
        {Profile::mda, KEY_R, 0x0B0C, 0x0B0C, false},
        {Profile::mda, KEY_Q, 0x0607, 0x0B0C, false},
        {Profile::ega, KEY_Q, 0x0D0E, 0x0D0E, true},
    };
    for (const LeaveCase& c : cases) {
        const std::string what = std::string(pcmodel::profile_info(c.profile).name) +
                                 (c.key == KEY_R ? " Run" : " Quit");
        const Ending e = run_to_the_end(c.profile, c.shape_at_start, c.key);
        EXPECT_TRUE(e.result.ended) << what;
        EXPECT_EQ(e.result.status, 0) << what;
        for (int col = 0; col < 80; ++col) {
            // 0x0720 is a blank (0x20) with attribute 07, so the colours of the form must be gone
            // from this row too.
            EXPECT_EQ(e.rows[static_cast<size_t>(24 * 80 + col)], 0x0720) << what << " col " << col;
        }
        // The BIOS word has the row in the high byte and the column in the low one: 0x1700 is row
        // 23, column 0.
        EXPECT_EQ(e.cursor_position, 23 << 8) << what;
        EXPECT_EQ(e.cursor_shape, c.shape_at_end) << what;

        const Ending run = run_to_the_end(c.profile, c.shape_at_start, KEY_R);
        // One row is 80 cells. After a scroll, cell 0 must equal cell 80 of the Run screen; the
        // highest index read is 1279 + 80 = 1359, well inside the 2000 cells.
        const size_t shift = c.scrolled ? 80 : 0;
        // The upper rows show the same in both endings; the action rows differ by selection.
        for (size_t i = 0; i < 16 * 80; ++i) {
            ASSERT_EQ(e.rows[i], run.rows[i + shift])
                << what << ": cell " << i % 80 << ',' << i / 80 << " against the Run screen";
        }
    }
}

}  // namespace
