/*
 * Maps the segments and buffer offsets of one recorded engine call onto the host build's values,
 * in place: the operation code in BX decides which words move, and the answer is treated likewise
 * only when the target is the program's own far-return stub.
 */
#include "cpu/host_layout.h"

#include "engine/operations.h"

namespace cpu {
namespace {

bool passes_buffer(uint16_t code) {
    switch (code) {
        case ENG_GET_SWITCHES:
        case ENG_SET_KEYMAP:
        case ENG_GET_KEYMAP:
        case ENG_GET_DIRECTORY:
        case ENG_SET_PROGRAM_PATH:
        case ENG_GET_PROGRAM_NAME:
        case ENG_SET_MACRO_PATH:
        case ENG_GET_MACRO_NAME:
        case ENG_SAVE:
        case ENG_SNAPSHOT:
            return true;
        default:
            return false;
    }
}

void move_words(uint16_t code, machine::Registers& r, const ProgramLayout& layout) {
    if (code == ENG_ATTACH) {
        if (r.ax == layout.segment) r.ax = pcmodel::DATA_SEGMENT;
        if (r.dx == layout.segment) r.dx = pcmodel::CODE_SEGMENT;
        return;
    }
    if (!passes_buffer(code)) return;
    // Cut to 16 bits, an offset below the block wraps high, so one compare checks both ends: with
    // the block at 2000h, 2010h gives 10h and 1FFFh gives FFFFh.
    const unsigned inside = static_cast<uint16_t>(r.ax - layout.shared_data);
    if (inside < machine::SHARED_DATA_SIZE) {
        r.ax = static_cast<uint16_t>(pcmodel::SHARED_DATA_OFFSET + inside);
    }
}

}  // namespace

void show_in_host_layout(pcmodel::FarCall& call, const ProgramLayout& layout) {
    const uint16_t code = call.in.bx;
    // Decided before call.target is overwritten below.
    const bool answered_by_stub =
        call.target.segment == layout.segment && call.target.offset == layout.far_return_stub;
    move_words(code, call.in, layout);
    if (answered_by_stub) {
        move_words(code, call.out, layout);
        call.target = {pcmodel::CODE_SEGMENT, pcmodel::FAR_RETURN_OFFSET};
    }
}

}  // namespace cpu
