// The front end's joining of keys to the keyer: terminal bytes decoded and taken into the PC
// through the type-ahead, with the simulated engine resident and keying, time passing
// between reads. Input: a byte of settings (bit 0 one key, bit 1 no code pacing, bit 2 Iambic
// B, bit 3 the terminal reports releases, bits 4-5 the interface KBD, GAME or COM1), then
// reads: a byte of milliseconds before it, a byte of its length, its bytes.
//
// However the keys came, 20 s with no input while the program reads its keys leaves nothing
// held and no letter open, and the element byte empty: a lost release is let go, presses
// alone end in letters.
#include "terminal/type_ahead.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pcmodel/pc.h"
#include "enginehost/hosted_engine.h"
#include "support/finding.h"
#include "terminal/key_decoder.h"

namespace {

constexpr uint64_t ms_ns = 1'000'000;

void take_keys(terminal::KeyDecoder& decoder, terminal::TypeAhead& type_ahead, pcmodel::Pc& pc,
               bool settle) {
    terminal::DecodedKey key;
    while (decoder.next(key, settle) == terminal::KeyDecoder::Result::key) {
        type_ahead.take(pc, key);
    }
    terminal::TerminalAnswer answer{};
    while (decoder.take_answer(answer)) {
    }
}

bool preset(enginehost::HostedEngine& engine, const char* name, const std::string& value) {
    std::string error;
    return engine.preset(name, value, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    pcmodel::Pc pc;
    enginehost::HostedEngine engine(pc);
    FUZZ_CHECK(preset(engine, "keys", (settings & 1) ? "1" : "2") &&
                   preset(engine, "pacing", (settings & 2) ? "0" : "1") &&
                   preset(engine, "iambic", (settings & 4) ? "B" : "A") &&
                   preset(engine, "interface", std::to_string((settings >> 4 & 3) % 3)) &&
                   // A one key with a character, which any terminal can send alone.
                   preset(engine, "keymap", "0x27,0x27,0x28,0x30,0x10,0x20"),
               "a preset was refused");
    engine.install();
    terminal::KeyDecoder decoder;
    terminal::TypeAhead type_ahead;
    type_ahead.set_releases((settings & 8) != 0);
    for (size_t at = 1; at + 2 <= size;) {
        const uint64_t wait_ms = data[at];
        const size_t length = data[at + 1];
        at += 2;
        const std::string_view bytes(reinterpret_cast<const char*>(data + at),
                                     std::min(length, size - at));
        at += bytes.size();
        pc.advance(wait_ms * ms_ns);
        type_ahead.let_go_overdue(pc);
        decoder.feed(bytes, 0);
        take_keys(decoder, type_ahead, pc, false);
        while (type_ahead.hand_next(pc)) {
        }
    }
    take_keys(decoder, type_ahead, pc, true);
    // The program goes on reading its keys, as setup's form does while it waits.
    for (int step = 0; step < 200; ++step) {
        pc.advance(100 * ms_ns);
        type_ahead.let_go_overdue(pc);
        while (type_ahead.hand_next(pc)) {
        }
    }
    FUZZ_CHECK(!engine.keying(), "20 s after the last key a key is still held or a letter open");
    FUZZ_CHECK(engine.element() == 0, "the element byte holds %02X with nothing keyed",
               engine.element());
    return 0;
}
