// The keyboard handler: runs before the BIOS's, reads the code the keyboard sent, and keeps a
// key from the BIOS when the engine takes it.
#include "dosengine/keyboard.h"

#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"

namespace {

using keyer::Micros;
using keyer::Stroke;

bool extended = false;
uint8_t pause_bytes = 0;  // of the Pause key's sequence, still to come
// The keys the engine took at their press, by scan code (the extended ones from 128): their
// repeats and releases are the engine's too, whatever Shift, Ctrl and Alt do meanwhile.
uint8_t taken[256 / 8];

// The keyboard repeats the key made last while it is held, and no other. When that key is
// one the engine holds and no repeat has come for longer than the longest typematic delay
// (1 s, give or take a fifth), it was let go where the engine could not see it: under a
// program that took the keyboard interrupt for itself.
constexpr Micros UNSEEN_RELEASE_US = 1'500'000;
uint8_t repeating = 0;  // 0: none, as no key sends make code 0
Micros repeated_at = 0;

// Strokes of the engine's keys while the gate is inside DOS (saving the settings), for the
// engine once it is free, at their own times. The last two places are kept for the releases
// of the keying keys held (two at most).
struct [[gnu::packed]] Waiting {
    Micros at;
    uint8_t key;
    bool release;
};
constexpr uint8_t MAX_WAITING = 12;
Waiting waiting[MAX_WAITING];
uint8_t waiting_count = 0;

bool is_taken(uint8_t key) {
    return (taken[key >> 3] >> (key & 7)) & 1;
}

void set_taken(uint8_t key, bool on) {
    const auto bit = static_cast<uint8_t>(1 << (key & 7));
    taken[key >> 3] = static_cast<uint8_t>(on ? taken[key >> 3] | bit : taken[key >> 3] & ~bit);
}

uint16_t code_of(uint8_t key) {
    return static_cast<uint16_t>((key & 0x7F) | (key & 0x80 ? scan::extended_code : 0));
}

bool tell(uint8_t key, Stroke stroke, bool plain, Micros at) {
    return resident::engine().key_stroke(code_of(key), plain, stroke, true, at);
}

// The keys the engine would take at their press, asked without running it: a keying key on
// the keyboard interface, outside a capture.
bool keys_for_engine(uint16_t code) {
    const keyer::Engine& engine = resident::engine();
    const keyer::Settings& s = engine.settings();
    if (engine.capture().active() || s.key_interface != keyer::KBD_INTERFACE) return false;
    const keyer::KeyMap& map = s.key_map;
    return s.key_count == 1 ? code == map[0] : code == map[1] || code == map[2];
}

// To the engine, or while the gate is inside DOS into the queue for it.
void deliver(uint8_t key, bool release, Micros at) {
    if (!resident::busy) {
        tell(key, release ? Stroke::release : Stroke::press, true, at);
    } else if (waiting_count < (release ? MAX_WAITING : MAX_WAITING - 2)) {
        waiting[waiting_count++] = {at, key, release};
    }
}

// What waited, before anything newer. A press waited only where the engine takes it.
void catch_up() {
    for (uint8_t i = 0; i < waiting_count; ++i) {
        const Waiting& w = waiting[i];
        tell(w.key, w.release ? Stroke::release : Stroke::press, true, w.at);
    }
    waiting_count = 0;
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
    if (make == 0 || scan_code >= 0xF0 || scan_code == 0xFA) return false;
    const auto key = static_cast<uint8_t>(make | (prefixed ? 0x80 : 0));
    const bool release = (scan_code & scan::break_bit) != 0;
    const Micros now = resident::now();
    if (!release) {
        repeating = key;
        repeated_at = now;
    }
    if (!resident::busy) catch_up();
    if (is_taken(key)) {
        // A repeat is nothing to a keyer that is told the release. A release frees the key at
        // once, so that a press before a held-back release is told is a press again.
        if (release) {
            set_taken(key, false);
            deliver(key, true, now);
        }
    } else {
        if (release) return false;
        const bool plain = (io::peek8(bios_data::segment, bios_data::shift_flags) &
                            bios_data::shift_ctrl_alt) == 0;
        if (resident::busy) {
            if (!plain || !keys_for_engine(code_of(key))) return false;
            deliver(key, false, now);
        } else if (!tell(key, Stroke::press, plain, now)) {
            return false;
        }
        set_taken(key, true);
    }
    if (prefixed) forget_prefix();
    return true;
}

// IRQ 1 in service: a keyboard handler runs, ours before the BIOS's or the BIOS's own with
// interrupts on.
bool keyboard_in_service() {
    io::out8(ports::pic_command, ports::pic_read_in_service);
    const uint8_t in_service = io::in8(ports::pic_command);
    io::out8(ports::pic_command, ports::pic_read_requests);
    return (in_service & ports::keyboard_irq_bit) != 0;
}

void refuse() {
    keyer::Engine& engine = resident::engine();
    engine.sounder().play(keyer::Sounder::ERROR_TONE, engine.settings().tone_hz,
                          engine.settings().wpm, resident::now());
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
    if (next == io::peek16(segment, keyboard_head)) {
        refuse();
        return;
    }
    io::poke16(segment, tail, key_word);
    io::poke16(segment, keyboard_tail, next);
}

bool poll(Micros now) {
    if (keyboard_in_service()) return false;
    catch_up();
    if (is_taken(repeating) && now - repeated_at > UNSEEN_RELEASE_US) {
        set_taken(repeating, false);
        tell(repeating, Stroke::release, true, now);
    }
    return true;
}

}  // namespace keyboard

extern "C" uint8_t tpk_keyboard() {
    if (!take(io::in8(ports::keyboard_data))) return 1;
    io::out8(ports::pic_command, ports::end_of_interrupt);
    return 0;
}
