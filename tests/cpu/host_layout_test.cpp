// The DOS program's engine calls shown as the host build makes them.
#include "cpu/host_layout.h"

#include <gtest/gtest.h>

#include "engine/operations.h"

namespace {

// A segment of its own, so that each move shows.
constexpr cpu::ProgramLayout layout{0x0B5E, 0x3C2A, 0x011D};
constexpr machine::FarAddress engine{0x0A00, 0x0010};
// The segment and return offset of `layout`, so a call to this address is one the unlinked program
// makes.
constexpr machine::FarAddress stub{0x0B5E, 0x011D};

struct Shown {
    const char* what;
    pcmodel::FarCall call;
    pcmodel::FarCall shown;
};

// a, b and c go in as AX, CX and DX, with the code in BX. On return BX and CX are as they were
// passed; only AX and DX are given separately.
pcmodel::FarCall call(machine::FarAddress target, uint16_t code, uint16_t a, uint16_t b, uint16_t c,
                      uint16_t answer_ax, uint16_t answer_dx) {
    return {target, {a, code, b, c, 0}, {answer_ax, code, b, answer_dx, 0}};
}

class HostLayout : public testing::TestWithParam<Shown> {};

TEST_P(HostLayout, MovesWhatTheBuildPlaced) {
    // A copy, because show_in_host_layout changes the call in place and the parameter is const.
    pcmodel::FarCall c = GetParam().call;
    cpu::show_in_host_layout(c, layout);
    const pcmodel::FarCall& want = GetParam().shown;
    EXPECT_EQ(c.target.segment, want.target.segment);
    EXPECT_EQ(c.target.offset, want.target.offset);
    // The answers are checked as well as the words passed, since a move may be due in one and not
    // in the other.
    for (auto [got, expected] : {std::pair{c.in, want.in}, std::pair{c.out, want.out}}) {
        EXPECT_EQ(got.ax, expected.ax);
        EXPECT_EQ(got.bx, expected.bx);
        EXPECT_EQ(got.cx, expected.cx);
        EXPECT_EQ(got.dx, expected.dx);
    }
}

// The shared block is 1024 bytes from 0x3C2A and is shown from 0x0100: 0x3C36 becomes 0x010C,
// 0x4029 is the last word moved, and 0x402A and 0x3C29 stay. The code matters too, as ENG_SET_WPM
// passes a number that may happen to equal a block address. An engine's answer is left alone even
// when it is 0x3C2A, but the stub returns AX as it came, so there the answer moves with the
// argument: 0x3C4A becomes 0x0120 in both.
INSTANTIATE_TEST_SUITE_P(
    Calls, HostLayout,
    testing::Values(
        Shown{"attach_passes_the_host_segments",
              call(engine, ENG_ATTACH, 0x0B5E, 256, 0x0B5E, 1, 0),
              call(engine, ENG_ATTACH, pcmodel::DATA_SEGMENT, 256, pcmodel::CODE_SEGMENT, 1, 0)},
        Shown{"attach_from_elsewhere_stays", call(engine, ENG_ATTACH, 0x0B00, 256, 0x0C00, 1, 0),
              call(engine, ENG_ATTACH, 0x0B00, 256, 0x0C00, 1, 0)},
        Shown{"a_buffer_keeps_its_place_in_the_block",
              call(engine, ENG_SAVE, 0x3C2A + 0x0C, 0, 0, 1, 0),
              call(engine, ENG_SAVE, 0x0100 + 0x0C, 0, 0, 1, 0)},
        Shown{"the_last_byte_of_the_block", call(engine, ENG_GET_KEYMAP, 0x3C2A + 1023, 0, 0, 1, 0),
              call(engine, ENG_GET_KEYMAP, 0x0100 + 1023, 0, 0, 1, 0)},
        Shown{"past_the_block_stays", call(engine, ENG_GET_DIRECTORY, 0x3C2A + 1024, 0, 0, 1, 0),
              call(engine, ENG_GET_DIRECTORY, 0x3C2A + 1024, 0, 0, 1, 0)},
        Shown{"before_the_block_stays", call(engine, ENG_SNAPSHOT, 0x3C29, 0, 0, 1, 0),
              call(engine, ENG_SNAPSHOT, 0x3C29, 0, 0, 1, 0)},
        Shown{"a_word_that_is_no_buffer_stays", call(engine, ENG_SET_WPM, 0x3C2A, 0, 0, 1, 0),
              call(engine, ENG_SET_WPM, 0x3C2A, 0, 0, 1, 0)},
        Shown{"the_engine_answer_stays", call(engine, ENG_SAVE, 0x3C2A, 0, 0, 0x3C2A, 0),
              call(engine, ENG_SAVE, 0x0100, 0, 0, 0x3C2A, 0)},
        Shown{"the_stub_hands_the_moved_words_back",
              call(stub, ENG_GET_SWITCHES, 0x3C2A + 0x20, 0, 0, 0x3C2A + 0x20, 0),
              call({pcmodel::CODE_SEGMENT, pcmodel::FAR_RETURN_OFFSET}, ENG_GET_SWITCHES, 0x0120, 0,
                   0, 0x0120, 0)}),
    [](const testing::TestParamInfo<Shown>& param_info) { return param_info.param.what; });

}  // namespace
