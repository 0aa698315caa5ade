#include "dosengine/speaker.h"

#include "dosengine/io.h"
#include "dosengine/pc.h"

namespace speaker {
namespace {

using keyer::Micros;
using keyer::reached;

struct Tone {
    Micros start;
    Micros end;
};

// The sounder queues up to eight codes of up to seven elements each, but what a person's
// actions queue is a few: later tones beyond these are dropped. All sound at the pitch of the
// last one added, which is the engine's tone but for a change while some wait.
constexpr uint8_t MAX_TONES = 40;
// A held tone's end, far enough ahead for any hold and within half the clock's range.
constexpr Micros HELD_US = 0x40000000;

Tone tones[MAX_TONES];
uint8_t count = 0;
uint16_t tone_hz = 0;
uint16_t sounding_hz = 0;

void sound(uint16_t hz) {
    if (hz == sounding_hz) return;
    sounding_hz = hz;
    const uint8_t control = io::in8(ports::system_control);
    if (hz == 0) {
        io::out8(ports::system_control, control & ~ports::speaker_bits);
        return;
    }
    const auto divisor = static_cast<uint16_t>(ports::pit_hz / hz);
    io::out8(ports::pit_mode, ports::pit_channel2_square);
    io::out8(ports::pit_channel2, static_cast<uint8_t>(divisor));
    io::out8(ports::pit_channel2, static_cast<uint8_t>(divisor >> 8));
    io::out8(ports::system_control, control | ports::speaker_bits);
}

void remove(uint8_t i) {
    for (--count; i < count; ++i) tones[i] = tones[i + 1];
}

}  // namespace

void add(Micros now, Micros start, Micros end, uint16_t hz) {
    if (count < MAX_TONES) tones[count++] = {start, end};
    tone_hz = hz;
    update(now);
}

void add_held(Micros now, Micros start, uint16_t hz) {
    add(now, start, start + HELD_US, hz);
}

void cut(Micros now, Micros at) {
    for (uint8_t i = count; i-- > 0;) {
        if (reached(tones[i].start, at)) {
            remove(i);
        } else if (!reached(at, tones[i].end)) {
            tones[i].end = at;
        }
    }
    update(now);
}

void update(Micros now) {
    while (count != 0 && reached(now, tones[0].end)) remove(0);
    sound(count != 0 && reached(now, tones[0].start) ? tone_hz : 0);
}

void stop() {
    count = 0;
    sound(0);
}

}  // namespace speaker
