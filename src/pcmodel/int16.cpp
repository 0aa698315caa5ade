// BIOS keyboard service, interrupt 16h, over the ring buffer in the BIOS data area.
#include "pcmodel/pc.h"
#include "platform/bios_data.h"

namespace pcmodel {

void Pc::keyboard_service(machine::Registers& r) {
    using namespace bios_data;
    switch (r.ax >> 8) {
        case 0x00: {  // wait for a key and remove it
            while (keyboard_empty()) {
                waiting_ = true;
                keyboard_idle();
                waiting_ = false;
                if (stop_requested_) return;  // the seam ends the run
                if (keyboard_empty()) skip_quiet_steps(cost_ns::interrupt, UINT64_MAX);
                advance(cost_ns::interrupt);
            }
            const uint16_t head = memory_.read16(segment, keyboard_head);
            r.ax = memory_.read16(segment, head);
            uint16_t next = static_cast<uint16_t>(head + 2);
            if (next >= keyboard_buffer_end) next = keyboard_buffer;
            memory_.write16(segment, keyboard_head, next);
            break;
        }
        case 0x01:  // is a key waiting? zero flag when not; the key stays
            if (keyboard_empty()) {
                const machine::Registers in = r;
                r.flags |= machine::FLAG_ZERO;
                const bool waited = poll_found_empty(in);
                // On the wall clock a key that came while a waiting program looked is there
                // for that look, as one that came before the BIOS read the buffer would be:
                // the program need not make another pass (a call to the engine) to see it.
                // A lone look (a flush) is left as it was, and virtual time as every dump
                // has it.
                if (mode_ == TimeMode::real_time && waited && !keyboard_empty()) {
                    note_change();
                    r.flags &= static_cast<uint16_t>(~machine::FLAG_ZERO);
                    r.ax = memory_.read16(segment, memory_.read16(segment, keyboard_head));
                }
            } else {
                note_change();
                r.flags &= static_cast<uint16_t>(~machine::FLAG_ZERO);
                r.ax = memory_.read16(segment, memory_.read16(segment, keyboard_head));
            }
            break;
        default:
            break;
    }
}

}  // namespace pcmodel
