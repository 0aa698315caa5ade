// The engine's host on the PC, and the gate.
#include "dosengine/resident.h"

#include <new>

#include "dosengine/io.h"
#include "dosengine/keyboard.h"
#include "dosengine/settings_file.h"
#include "dosengine/speaker.h"

namespace resident {
namespace {

using keyer::Micros;

class PcHost final : public keyer::Host {
  public:
    Micros now() override { return resident::now(); }
    uint8_t peek(uint16_t segment, uint16_t offset) override { return io::peek8(segment, offset); }
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override {
        io::poke8(segment, offset, value);
        // A long copy into setup's memory (a snapshot is 512 bytes) lets the interrupts in
        // every 32 bytes, so that no tick waits for it.
        if ((offset & 31) == 0 && busy) tpk_let_in(false);
    }
    void type_key(uint16_t key_word) override { keyboard::type(key_word); }
    void tone(Micros now, Micros start, Micros end, uint16_t hz) override {
        speaker::add(now, start, end, hz);
    }
    void tone_held(Micros now, Micros start, uint16_t hz) override {
        speaker::add_held(now, start, hz);
    }
    void cut(Micros now, Micros at) override { speaker::cut(now, at); }
    bool wait_for_input(Micros) override {
        // The handlers may run the engine meanwhile: the capture is what they answer.
        busy = false;
        tpk_let_in(true);  // until the next interrupt: the 1 kHz tick at the latest
        busy = true;
        return true;
    }
    uint16_t save(const keyer::Settings& settings, bool) override {
        return settings_file::save(settings_path, settings);
    }
};

PcHost host;
constinit keyer::Settings settings;
alignas(keyer::Engine) unsigned char engine_storage[sizeof(keyer::Engine)];
// The MorseCode being keyed, which setup's test screen polls by its far address.
uint8_t element_byte;

}  // namespace

volatile bool busy = false;
char settings_path[PATH_BYTES];

keyer::Engine& engine() {
    return *std::launder(reinterpret_cast<keyer::Engine*>(engine_storage));
}

// Built by the loader, the settings' defaults with it: their code goes when the loader does.
[[gnu::section(".loader.text"), gnu::flatten]] void construct(uint16_t segment) {
    new (engine_storage) keyer::Engine(
        host, settings, segment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&element_byte)));
}

}  // namespace resident

extern "C" uint32_t tpk_gate() {
    resident::busy = true;
    const keyer::Answer answer = resident::engine().operate(tpk_gate_words[0], tpk_gate_words[1],
                                                            tpk_gate_words[2], tpk_gate_words[3]);
    resident::busy = false;
    return answer.ax | static_cast<uint32_t>(answer.dx) << 16;
}
