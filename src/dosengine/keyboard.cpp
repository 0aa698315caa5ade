// The keyboard handler: runs before the BIOS's, reads the code the keyboard sent, and keeps a
// key from the BIOS when the engine takes it.
#include "dosengine/keyboard.h"

#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"

namespace {

using keyer::Stroke;

bool extended = false;
uint8_t pause_bytes = 0;  // of the Pause key's sequence, still to come
// The keys the engine took at their press, by scan code (the extended ones from 128): their
// repeats and releases are the engine's too, whatever Shift, Ctrl and Alt do meanwhile.
uint8_t taken[256 / 8];

bool is_taken(uint8_t key) {
    return (taken[key >> 3] >> (key & 7)) & 1;
}

void set_taken(uint8_t key, bool on) {
    const auto bit = static_cast<uint8_t>(1 << (key & 7));
    taken[key >> 3] = static_cast<uint8_t>(on ? taken[key >> 3] | bit : taken[key >> 3] & ~bit);
}

// The BIOS saw the prefix of a key it will not see: it must not take the next key for an
// extended one.
void forget_prefix() {
    const uint8_t flags = io::peek8(bios_data::segment, bios_data::keyboard_flags3);
    io::poke8(bios_data::segment, bios_data::keyboard_flags3, flags & ~bios_data::last_was_e0);
}

bool take(uint8_t scan_code) {
    if (scan_code == scan::extended_prefix) {
        extended = true;
        return false;
    }
    if (scan_code == scan::pause_prefix) {
        pause_bytes = 2;
        return false;
    }
    const bool prefixed = extended;
    extended = false;
    if (pause_bytes != 0) {
        --pause_bytes;
        return false;
    }
    const auto make = static_cast<uint8_t>(scan_code & ~scan::break_bit);
    // 0 and the keyboard's answers (FA, FE...) name no key.
    if (make == 0 || scan_code >= 0xF0 || scan_code == 0xFA || resident::busy) return false;
    const auto key = static_cast<uint8_t>(make | (prefixed ? 0x80 : 0));
    const auto code = static_cast<uint16_t>(make | (prefixed ? scan::extended_code : 0));
    const keyer::Micros now = resident::now();
    keyer::Engine& engine = resident::engine();
    bool took;
    if (scan_code & scan::break_bit) {
        if (!is_taken(key)) return false;
        set_taken(key, false);
        engine.key_stroke(code, true, Stroke::release, true, now);
        took = true;
    } else if (is_taken(key)) {
        engine.key_stroke(code, true, Stroke::repeat, true, now);
        took = true;
    } else {
        const bool plain = (io::peek8(bios_data::segment, bios_data::shift_flags) &
                            bios_data::shift_ctrl_alt) == 0;
        took = engine.key_stroke(code, plain, Stroke::press, true, now);
        if (took) set_taken(key, true);
    }
    if (took && prefixed) forget_prefix();
    return took;
}

}  // namespace

namespace keyboard {

void type(uint16_t key_word) {
    using namespace bios_data;
    uint16_t start = io::peek16(segment, keyboard_ring_start);
    uint16_t end = io::peek16(segment, keyboard_ring_end);
    if (start == 0 || end <= start) {
        start = keyboard_buffer;
        end = keyboard_buffer_end;
    }
    const uint16_t tail = io::peek16(segment, keyboard_tail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= end) next = start;
    if (next == io::peek16(segment, keyboard_head)) return;  // full
    io::poke16(segment, tail, key_word);
    io::poke16(segment, keyboard_tail, next);
}

}  // namespace keyboard

extern "C" uint8_t tpk_keyboard() {
    if (!take(io::in8(ports::keyboard_data))) return 1;
    io::out8(ports::pic_command, ports::end_of_interrupt);
    return 0;
}
