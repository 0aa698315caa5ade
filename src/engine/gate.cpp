/*
 * Holds the far address of the engine and turns a call into a register image for the machine seam.
 * The gate starts at 0:0, so reset_engine_gate or engine_attach must set it before engine_call is
 * used.
 */
#include "engine/gate.h"

#include "engine/operations.h"

machine::FarAddress engine_gate{0, 0};
int16_t engine_present = 0;

namespace {
constexpr uint8_t SIGNATURE[3] = {'R', 'V', 'T'};
}

void reset_engine_gate() {
    engine_gate = machine::far_return_stub();
    engine_present = 0;
}

uint32_t engine_call(uint16_t code, uint16_t a, uint16_t b, uint16_t c) {
    machine::Registers r{a, code, b, c, 0};
    machine::far_call(engine_gate, r);
    return uint32_t{r.dx} << 16 | r.ax;
}

int16_t engine_attach(uint16_t segment, uint16_t offset, uint16_t word) {
    if (segment == 0 && offset == 0) return 0;
    for (uint16_t i = 0; i < 3; ++i) {
        if (machine::peek_byte(segment, i) != SIGNATURE[i]) return 0;
    }
    engine_gate = {segment, offset};
    // The gate must already be replaced here, because this call goes through it.
    const uint32_t answer =
        engine_call(ENG_ATTACH, machine::data_segment(), word, machine::code_segment());
    return static_cast<int16_t>(answer);
}
