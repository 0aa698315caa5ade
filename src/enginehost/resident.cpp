// The engine's host in the PC model: the gate's register images, the clock, memory, sound,
// settings file and keying meter the keyer core works through.
#include "enginehost/resident.h"

#include <algorithm>
#include <ctime>

#include "engine/operations.h"
#include "enginehost/key_words.h"
#include "enginehost/printable.h"
#include "enginehost/settings_file.h"
#include "enginehost/switches.h"

namespace enginehost {
namespace {

constexpr uint8_t keyed_dot = 0b11;
constexpr uint8_t keyed_dash = 0b10;

KeyingKey meter_key(keyer::Paddle paddle) {
    switch (paddle) {
        case keyer::Paddle::single:
            return KeyingKey::single;
        case keyer::Paddle::dash:
            return KeyingKey::dash;
        default:
            return KeyingKey::dot;
    }
}

keyer::Stroke stroke_of(pcmodel::KeyStroke::Kind kind) {
    using Kind = pcmodel::KeyStroke::Kind;
    return kind == Kind::press    ? keyer::Stroke::press
           : kind == Kind::repeat ? keyer::Stroke::repeat
                                  : keyer::Stroke::release;
}

}  // namespace

uint64_t Resident::nanos(keyer::Micros at) const {
    // The core's 32-bit clock wraps; its moments lie within minutes of now.
    const uint64_t now_ns = home.now_ns();
    const int64_t us =
        static_cast<int64_t>(now_ns / 1000) + static_cast<int32_t>(at - micros(now_ns));
    return us < 0 ? 0 : static_cast<uint64_t>(us) * 1000;
}

uint8_t Resident::peek(uint16_t segment, uint16_t offset) {
    return home.peek(segment, offset);
}

void Resident::poke(uint16_t segment, uint16_t offset, uint8_t value) {
    home.poke(segment, offset, value);
}

void Resident::tone(keyer::Micros, keyer::Micros start, keyer::Micros end, uint16_t hz) {
    const uint64_t start_ns = nanos(start);
    const uint64_t end_ns = nanos(end);
    for (ToneSink* s : sinks) s->tone(home.now_ns(), start_ns, end_ns, hz);
}

void Resident::tone_held(keyer::Micros, keyer::Micros start, uint16_t hz) {
    const uint64_t start_ns = nanos(start);
    for (ToneSink* s : sinks) s->tone(home.now_ns(), start_ns, TONE_HELD, hz);
}

void Resident::cut(keyer::Micros, keyer::Micros at) {
    const uint64_t at_ns = nanos(at);
    for (ToneSink* s : sinks) s->cut(home.now_ns(), at_ns);
}

bool Resident::wait_for_input(keyer::Micros deadline) {
    return home.wait_for_input(nanos(deadline));
}

void Resident::pressed(keyer::Micros at, keyer::Paddle key) {
    meter.pressed(nanos(at), meter_key(key));
}

void Resident::released(keyer::Micros at, keyer::Paddle key) {
    meter.released(nanos(at), meter_key(key));
}

void Resident::keyed(keyer::Micros start, keyer::Micros end, bool dot, bool by_user) {
    const Settings& s = settings();
    sounds.add(
        {SoundRecord::Kind::keyed, dot ? keyed_dot : keyed_dash, s.tone_hz, s.wpm, nanos(start)});
    meter.keyed(nanos(start), nanos(end), dot, by_user);
}

bool Resident::key_stroke(const pcmodel::KeyStroke& stroke) {
    using Kind = pcmodel::KeyStroke::Kind;
    const PressedKey key = pressed_key(stroke.key_word);
    const bool on_keyboard = settings().key_interface == keyer::KBD_INTERFACE;
    // On the switch interfaces two keys stand for the switches.
    const uint16_t closed = on_keyboard ? 0 : switch_for_key(key.code);
    // Where releases come, a held key is one stroke however the terminal repeats it. Only the
    // stroke itself tells: a release seen before says nothing of a press that none follows
    // (a key typed after a held one in a script), which would key until the end of time.
    const bool timed = stroke.release_follows || stroke.kind == Kind::release;
    const keyer::Micros at = micros(std::min(stroke.at_ns, home.now_ns()));
    // A key the engine took at its press stays its own to the release, whatever Shift, Ctrl
    // or Alt do meanwhile: rolling from ';' into Shift+; for a colon ends the dot all the same.
    // Only a press a release will follow is tracked: without releases ':' must stay at hand
    // after ';' keyed a dot. A new press of a held key means its release was lost.
    auto taken = std::find(taken_keys.begin(), taken_keys.end(), key.code);
    if (taken != taken_keys.end() && stroke.kind == Kind::press) {
        // The keyer lets it go now, as the release would have; the press is then a new one
        // (Shift+; after a ';' whose release was lost types ':' and holds nothing).
        taken_keys.erase(taken);
        taken = taken_keys.end();
        if (on_keyboard) {
            engine.key_stroke(key.code, true, keyer::Stroke::release, true, at);
        } else if (closed != 0 && !engine.capture().active()) {
            engine.keyer().switch_stroke(side_of(closed), keyer::Stroke::release, true, at);
        }
    }
    if (key.code != 0 && taken != taken_keys.end()) {
        const keyer::Stroke s =
            stroke.kind == Kind::release ? keyer::Stroke::release : keyer::Stroke::repeat;
        if (s == keyer::Stroke::release) taken_keys.erase(taken);
        if (on_keyboard) {
            engine.key_stroke(key.code, true, s, timed, at);
        } else if (closed != 0 && !engine.capture().active()) {
            engine.keyer().switch_stroke(side_of(closed), s, timed, at);
        }
        return true;
    }
    if (stroke.kind == Kind::release) return false;
    bool took = false;
    keyer::Capture& capture = engine.capture();
    if (on_keyboard) {
        took = (key.code != 0 || capture.waiting()) &&
               engine.key_stroke(key.code, key.plain, stroke_of(stroke.kind), timed, at);
    } else if (capture.waiting()) {
        return capture.switch_pressed(closed);
    } else {
        // With Shift, Ctrl or Alt the key types as usual, so that ':' and '"' stay at hand.
        if (capture.active() || key.code == 0 || !key.plain || closed == 0) return false;
        took = engine.keyer().switch_stroke(side_of(closed), stroke_of(stroke.kind), timed, at);
    }
    if (took && timed && key.code != 0) taken_keys.push_back(key.code);
    return took;
}

void Resident::operate(machine::Registers& r) {
    const machine::Registers in = r;
    const Settings& s = settings();
    const uint16_t hz = s.tone_hz;
    const uint16_t wpm = s.wpm;
    const keyer::Answer answer = engine.operate(in.bx, in.ax, in.cx, in.dx);
    r.ax = answer.ax;
    r.dx = answer.dx;
    auto sound = [&](SoundRecord::Kind kind, uint8_t code) {
        sounds.add({kind, code, hz, wpm, home.now_ns()});
    };
    switch (in.bx) {
        case ENG_SOUND_OPEN:
            sound(SoundRecord::Kind::open, 0);
            break;
        case ENG_SOUND_CLOSE:
            sound(SoundRecord::Kind::close, 0);
            break;
        case ENG_PLAY_CODE:
            sound(SoundRecord::Kind::play, static_cast<uint8_t>(in.ax));
            break;
        case ENG_FLUSH:
            sound(SoundRecord::Kind::flush, 0);
            break;
        default:
            break;
    }
    if (!record_calls) return;
    const CallRecord call{in.bx, in.ax, in.cx, in.dx, uint32_t{answer.dx} << 16 | answer.ax};
    if (!calls.empty() && same_call(calls.back(), call)) {
        ++calls.back().count;
        return;
    }
    calls.push_back(call);
}

bool Resident::repeat(const machine::Registers& in, const machine::Registers& out, uint64_t times) {
    // What only reads the engine's state; the rest changes it or setup's memory. ENG_SYNC and
    // ENG_GET_STATUS put out a pending Auto-SPACE, which a repeat after the first changes no
    // more.
    const bool puts_out_space = in.bx == ENG_SYNC || in.bx == ENG_GET_STATUS;
    if (!only_reads_engine(in.bx) && !puts_out_space) return false;
    if (puts_out_space && engine.keyer().space_armed()) return false;
    if (times == 0 || !record_calls) return true;
    // The jump repeats the call it has just seen answered, which is the last record.
    if (calls.empty()) return false;
    CallRecord& last = calls.back();
    if (!same_call(last, {in.bx, in.ax, in.cx, in.dx, uint32_t{out.dx} << 16 | out.ax})) {
        return false;
    }
    last.count += times;
    return true;
}

uint64_t Resident::next_deadline_ns() const {
    keyer::Micros at = 0;
    return engine.next_due(at) ? nanos(at) : UINT64_MAX;
}

uint16_t Resident::save(const keyer::Settings&, bool retry) {
    const std::optional<uint16_t> preset = retry ? save_answers.retry : save_answers.save;
    const uint16_t answer = write_settings(preset);
    last_save.count++;
    last_save.saved = answer != 0;
    last_save.path = state_file;
    last_save.reason = answer != 0 ? "" : save_error.empty() ? "the engine refused" : save_error;
    last_save.note = save_note;
    last_save.at = std::time(nullptr);
    return answer;
}

uint16_t Resident::write_settings(std::optional<uint16_t> preset) {
    save_error.clear();
    save_note.clear();
    if (preset && *preset == 0) return 0;
    const uint16_t saved = preset.value_or(1);
    if (state_file.empty()) return saved;
    // Settings set by a preset may be outside what the file takes: never write a file that
    // could not be read again.
    if (!settings_ok(settings(), save_error)) return 0;
    std::string copy;
    if (!state_file_error.empty() && !keep_unreadable_file(state_file, copy, save_error)) {
        save_error = "not saved over " + printable(state_file, 0) +
                     ", which could not be read: " + save_error;
        return 0;
    }
    if (!save_settings_file(state_file, settings(), save_error)) return 0;
    if (!state_file_error.empty()) {
        // The file now holds what this engine saved; the one it could not read is kept.
        state_file_error.clear();
        unreadable_copy = copy;
        if (!copy.empty()) {
            save_note = "the settings file that could not be read is kept as " + printable(copy, 0);
        }
    }
    return saved;
}

}  // namespace enginehost
