// The engine calls of the DOS program as the host build makes them. The two builds place
// setup's buffers at other offsets and run in other segments; a trace shows every call in the
// host build's layout, so that the two can be compared line by line.
#pragma once

#include <cstdint>

#include "pcmodel/pc.h"

namespace cpu {

struct ProgramLayout {
    uint16_t segment;          // the PSP's: code, data and stack
    uint16_t shared_data;      // the shared block's offset in it
    uint16_t far_return_stub;  // the offset of the unlinked gate's target
};

// ENG_ATTACH's data and code segments become the host build's; a buffer offset inside the
// shared block (the first word of every operation that passes a buffer) moves to the same
// place in the host build's block. A call that only the far-return stub answered hands its
// words back, so its answer moves with them. Other words stay as they are.
void show_in_host_layout(pcmodel::FarCall& call, const ProgramLayout& layout);

}  // namespace cpu
