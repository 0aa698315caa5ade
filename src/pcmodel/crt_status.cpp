// The CRT status register (controller base + 6). Bit 0 is set while the display is in a
// horizontal retrace; here it flips on every read, so every wait for a retrace ends.
#include "pcmodel/pc.h"

namespace pcmodel {

uint8_t Pc::crt_status() {
    crt_retrace_ = !crt_retrace_;
    if (crt_retrace_) {
        // Bit 0 has just gone from 0 to 1: a wait for the start of a retrace ends here.
        ++retrace_waits_;
        if (interrupts_enabled_) ++retrace_waits_interrupts_on_;
    }
    return crt_retrace_ ? 0x01 : 0x00;
}

}  // namespace pcmodel
