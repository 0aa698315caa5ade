/*
 * Finds a loaded engine through INT 2Fh, and points the timer, keyboard and multiplex vectors at
 * this copy's handlers or back at the earlier ones. The search yields either the resident copy's
 * segment and entry or a number for hook to answer on. Hooking keeps the old vectors in this
 * copy's variables; unhooking reads them from the given segment at the same offsets, which is why
 * it compares the code first. Both change vectors and timer rate with interrupts off.
 */
#include "dosengine/install.h"

#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"
#include "dosengine/timer.h"
#include "dosengine/transient.h"

extern "C" {
void tpk_timer_entry();
void tpk_keyboard_entry();
void tpk_multiplex_entry();
extern char tpk_signature[];
extern char __resident_code_end[];
}

namespace install {
namespace {

constexpr uint8_t FIRST_ID = 0xC0;       // below are DOS's own
constexpr uint16_t OUR_ANSWER = 0x4B54;  // "TK" in CX
constexpr uint8_t INSTALLED = 0xFF;

struct Hook {
    uint8_t vector;
    void (*handler)();
    uint32_t* previous;
};

LOADER_DATA const Hook HOOKS[] = {
    {vectors::timer, tpk_timer_entry, &tpk_previous_timer},
    {vectors::keyboard, tpk_keyboard_entry, &tpk_previous_keyboard},
    {vectors::multiplex, tpk_multiplex_entry, &tpk_previous_multiplex},
};

template <typename T>
uint16_t offset_of(T* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

LOADER uint32_t get_vector(uint8_t number) {
    const auto at = static_cast<uint16_t>(number * 4);
    return io::peek16(0, at) | static_cast<uint32_t>(io::peek16(0, at + 2)) << 16;
}

// Two stores, offset then segment: vector 9 lies at 0024h and 0026h. The callers keep interrupts
// off, as one arriving in between would jump through a half-changed address.
LOADER void set_vector(uint8_t number, uint32_t vector) {
    const auto at = static_cast<uint16_t>(number * 4);
    io::poke16(0, at, static_cast<uint16_t>(vector));
    io::poke16(0, at + 2, static_cast<uint16_t>(vector >> 16));
}

LOADER void set_rate(uint8_t mode, uint16_t divisor) {
    io::out8(ports::pit_mode, mode);
    io::out8(ports::pit_channel0, static_cast<uint8_t>(divisor));
    io::out8(ports::pit_channel0, static_cast<uint8_t>(divisor >> 8));
}

struct Answer {
    uint16_t ax, bx, cx, dx;
};

// AL goes in as 0 and stays 0 when no handler claims the number. EBP and ES are saved by hand, as
// the clobber list does not name them.
LOADER Answer ask(uint8_t id) {
    Answer a{static_cast<uint16_t>(id << 8), 0, 0, 0};
    asm volatile("pushl %%ebp\n\tpushw %%es\n\tint $0x2F\n\tpopw %%es\n\tpopl %%ebp"
                 : "+a"(a.ax), "+b"(a.bx), "+c"(a.cx), "+d"(a.dx)
                 :
                 : "si", "di", "memory", "cc");
    return a;
}

}  // namespace

LOADER Found find() {
    Found found;
    for (uint16_t id = 0xFF; id >= FIRST_ID; --id) {
        const Answer a = ask(static_cast<uint8_t>(id));
        const auto al = static_cast<uint8_t>(a.ax);
        if (al == INSTALLED && a.cx == OUR_ANSWER) {
            found.resident = true;
            found.segment = a.dx;
            found.entry = a.bx;
            return found;
        }
        // A later free number replaces an earlier one, so the downward search ends with the
        // lowest: with D5h and C0h free, C0h.
        if (al == 0) found.free_id = static_cast<uint8_t>(id);
    }
    return found;
}

LOADER void hook(uint8_t multiplex_id) {
    tpk_multiplex_id = multiplex_id;
    const uint32_t segment = static_cast<uint32_t>(io::own_segment()) << 16;
    io::disable();
    // Each old vector is read before it is replaced, as the table is the one place that holds it
    // until then.
    for (const Hook& h : HOOKS) {
        *h.previous = get_vector(h.vector);
        set_vector(h.vector, segment | offset_of(h.handler));
    }
    set_rate(ports::pit_channel0_rate, timer::DIVISOR);
    io::enable();
}

LOADER uint8_t unhook(uint16_t segment) {
    // The same build at the same offsets: the resident code reads as this copy's does.
    for (uint16_t i = 0; i < offset_of(__resident_code_end); ++i) {
        if (io::peek8(segment, i) != static_cast<uint8_t>(tpk_signature[i])) return 0xFF;
    }
    const uint32_t owner = static_cast<uint32_t>(segment) << 16;
    io::disable();
    // Every vector is checked before the first is put back, so a refusal leaves the engine wholly
    // hooked.
    for (const Hook& h : HOOKS) {
        if (get_vector(h.vector) != (owner | offset_of(h.handler))) {
            io::enable();
            return h.vector;
        }
    }
    for (const Hook& h : HOOKS) {
        const uint16_t at = offset_of(h.previous);
        set_vector(h.vector, io::peek16(segment, at) |
                                 static_cast<uint32_t>(io::peek16(segment, at + 2)) << 16);
    }
    set_rate(ports::pit_channel0_square, 0);  // 65536: the BIOS's 18.2 Hz
    // The port's other bits go back as they were read.
    io::out8(ports::system_control, io::in8(ports::system_control) & ~ports::speaker_bits);
    io::enable();
    return 0;
}

}  // namespace install
