/*
 * Puts one public face on the shared Resident, which holds the engine's settings, records, keyer,
 * sounder and capture. Most calls go straight through to it; the work done here is to read the
 * settings file, to hook the engine into the PC model and to route input. Switches and port lines
 * meet in switch_or_line(), which gives them to a waiting capture or to the keyer, while keyboard
 * keys go through the Resident's key_stroke(). Times are nanoseconds on the home's clock at this
 * face and are converted for the keyer and sounder.
 */
#include "enginehost/hosted_engine.h"

#include <algorithm>
#include <memory>

#include "enginehost/key_words.h"
#include "enginehost/resident.h"
#include "enginehost/settings_file.h"
#include "enginehost/switches.h"

namespace enginehost {
namespace {

// The x86 far return (RETF), a single byte: the entry address holds a real instruction that would
// lead straight back to a far caller.
constexpr uint8_t FAR_RETURN = 0xCB;

}  // namespace

// The Resident is given a reference to *pc_home_, so pc_home_ must stay declared before resident_
// in the class: members are built in that order, whatever the order written here.
HostedEngine::HostedEngine(pcmodel::Pc& pc)
    : pc_home_(std::make_unique<PcHome>(pc)), resident_(std::make_shared<Resident>(*pc_home_)) {}

// pc_home_ stays null here, which is how install() knows that there is no PC model to go into.
HostedEngine::HostedEngine(Home& home) : resident_(std::make_shared<Resident>(home)) {}

HostedEngine::~HostedEngine() = default;

bool HostedEngine::use_state_file(const std::string& path, std::string& error) {
    Resident& r = *resident_;
    r.state_file = path;
    r.state_file_error.clear();
    // Back to the defaults before reading, so that nothing from an earlier file or preset shows
    // through where the new file is silent.
    r.settings() = Settings{};
    if (path.empty()) return true;  // no settings file: saving writes nothing
    const LoadResult result = load_settings_file(path, r.settings(), error);
    if (result == LoadResult::loaded || result == LoadResult::missing) return true;
    // Reached both for a file read in part and for one not read at all; only the return value
    // tells the two apart. The path stays set in either case.
    r.state_file_error = error;
    return result == LoadResult::in_part;
}

void HostedEngine::install() {
    Resident& r = *resident_;
    // A second call must not write the memory again or add the hooks twice.
    if (r.installed || pc_home_ == nullptr) return;
    r.installed = true;
    pcmodel::Pc& pc = pc_home_->pc();
    pcmodel::Memory& m = pc.memory();
    m.write8(layout::segment, layout::signature, 'R');
    m.write8(layout::segment, layout::signature + 1, 'V');
    m.write8(layout::segment, layout::signature + 2, 'T');
    m.write8(layout::segment, layout::element, 0);
    m.write8(layout::segment, layout::entry, FAR_RETURN);
    // The PC model keeps its hooks for good; an engine destroyed before it falls silent.
    std::weak_ptr<Resident> weak = resident_;
    // Each hook locks the weak pointer for the length of its call, so the Resident cannot go away
    // in the middle of it. With the engine gone, a call leaves the registers as they are, a repeat
    // is answered true, the deadline is none and a key stroke is not taken. Capturing `this` or a
    // shared pointer instead would leave a dangling pointer or keep the engine alive as long as
    // the PC model.
    pc.set_far_handler(
        {layout::segment, layout::entry},
        [weak](machine::Registers& regs) {
            if (auto e = weak.lock()) e->operate(regs);
        },
        [weak](const machine::Registers& in, const machine::Registers& out, uint64_t times) {
            auto e = weak.lock();
            return !e || e->repeat(in, out, times);
        });
    pc.add_deadline([weak] {
        auto e = weak.lock();
        return e ? e->next_deadline_ns() : UINT64_MAX;
    });
    pc.add_stroke_hook([weak](const pcmodel::KeyStroke& stroke) {
        auto e = weak.lock();
        return e && e->key_stroke(stroke);
    });
    // The engine keeps its own time finer than the tick, as one that speeds the timer up.
    pc.add_time_hook([weak] {
        if (auto e = weak.lock()) e->engine.tick();
    });
}

// Made from the fixed layout alone, so it is the same before and after install() and for either
// kind of home.
std::string HostedEngine::argument() const {
    return entry_argument();
}

std::string HostedEngine::settings_text() const {
    // The qualifier is needed: inside the class the plain name finds this method and hides the
    // free function.
    return enginehost::settings_text(resident_->settings());
}

// The reference is to the live list, not a snapshot: it goes on changing as the engine records,
// and must not outlive the engine.
const std::vector<CallRecord>& HostedEngine::calls() const {
    return resident_->calls;
}

const std::vector<SoundRecord>& HostedEngine::sounds() const {
    return resident_->sounds.records;
}

void HostedEngine::record_calls(bool on) {
    resident_->record_calls = on;
}

void HostedEngine::record_sounds(bool on) {
    resident_->sounds.on = on;
}

uint64_t HostedEngine::next_deadline_ns() const {
    return resident_->next_deadline_ns();
}

const std::string& HostedEngine::save_error() const {
    return resident_->save_error;
}

const std::string& HostedEngine::unreadable_copy() const {
    return resident_->unreadable_copy;
}

void HostedEngine::set_element(uint8_t code) {
    resident_->engine.keyer().set_element(code);
}

uint8_t HostedEngine::element() const {
    return resident_->engine.keyer().element();
}

void HostedEngine::deliver_capture(uint16_t answer) {
    resident_->engine.capture().deliver(answer);
}

bool HostedEngine::capturing() const {
    return resident_->engine.capture().active();
}

bool HostedEngine::awaiting_capture() const {
    return resident_->engine.capture().waiting();
}

bool HostedEngine::keying() const {
    return resident_->engine.keyer().busy();
}

uint32_t HostedEngine::keys_typed() const {
    return resident_->engine.keyer().keys_typed();
}

void HostedEngine::add_tone_sink(ToneSink* sink) {
    resident_->sinks.push_back(sink);
}

uint64_t HostedEngine::quiet_at_ns() const {
    keyer::Micros at = 0;
    // `at` counts only when quiet_at() returns true; otherwise the answer is 0.
    return resident_->engine.sounder().quiet_at(at) ? resident_->nanos(at) : 0;
}

uint32_t HostedEngine::feedback_count() const {
    return resident_->engine.sounder().feedback_count();
}

uint8_t HostedEngine::last_feedback() const {
    return resident_->engine.sounder().last_feedback();
}

void HostedEngine::switch_changed(uint16_t closed_switch, bool down, uint64_t at_ns) {
    Resident& r = *resident_;
    // The game port's switches, on GAME only; the other interfaces have two keys for theirs.
    if (r.settings().key_interface != keyer::GAME_INTERFACE) return;
    // A capture is answered with the switch's own word, while the keyer is told the side it stands
    // for.
    switch_or_line(closed_switch, side_of(closed_switch), down, at_ns);
}

void HostedEngine::line_changed(uint16_t line, bool down, uint64_t at_ns) {
    // Rests on the numbering of the interfaces: those with port lines come after GAME_INTERFACE,
    // and any up to it ignore lines.
    if (resident_->settings().key_interface <= keyer::GAME_INTERFACE) return;
    switch_or_line(line, line, down, at_ns);
}

void HostedEngine::switch_or_line(uint16_t captured, uint16_t keyed, bool down, uint64_t at_ns) {
    Resident& r = *resident_;
    keyer::Capture& capture = r.engine.capture();
    // While a capture waits, a press answers it and a release is swallowed. Between two waits of a
    // capture still active both are dropped, so that nothing pressed for setup is keyed as Morse.
    if (capture.waiting()) {
        if (down) capture.switch_pressed(captured);
        return;
    }
    if (capture.active()) return;
    // A time ahead of the home's clock is pulled back to now: 5,000,000 ns with the clock at
    // 4,000,000 counts as 4,000,000.
    const keyer::Micros at = Resident::micros(std::min(at_ns, r.home.now_ns()));
    r.engine.keyer().switch_changed(keyed, down, true, at);
}

uint64_t HostedEngine::now_ns() const {
    return resident_->home.now_ns();
}

void HostedEngine::operate(machine::Registers& regs) {
    resident_->operate(regs);
}

bool HostedEngine::key_stroke(const pcmodel::KeyStroke& stroke) {
    return resident_->key_stroke(stroke);
}

std::vector<uint16_t> HostedEngine::keying_keys() const {
    const Settings& s = resident_->settings();
    std::vector<uint16_t> keys;
    if (s.key_interface != keyer::KBD_INTERFACE) return keys;
    auto add = [&](uint16_t code) {
        // Code 0 is no key, and the same key in both slots is listed once.
        if (code != 0 && std::find(keys.begin(), keys.end(), code) == keys.end()) {
            keys.push_back(code);
        }
    };
    // The one key has slot 0 of the key map to itself; with two keys, slots 1 and 2 are read and
    // slot 0 is left out.
    if (s.key_count == 1) {
        add(s.key_map[0]);
    } else {
        add(s.key_map[1]);
        add(s.key_map[2]);
    }
    return keys;
}

bool HostedEngine::desktop_key(uint16_t code, bool down, uint64_t at_ns) {
    pcmodel::KeyStroke s;
    // key_stroke() takes key words, not KeyMap codes, so the code is turned into the word of the
    // key pressed alone: 0x57 becomes 0x8500, which pressed_key() reads back as 0x57, plain.
    s.key_word = plain_key_word(code);
    s.kind = down ? pcmodel::KeyStroke::Kind::press : pcmodel::KeyStroke::Kind::release;
    s.at_ns = at_ns;
    s.release_follows = true;
    return resident_->key_stroke(s);
}

void HostedEngine::sound_error() {
    Resident& r = *resident_;
    const Settings& s = r.settings();
    r.engine.sounder().play_feedback(keyer::Sounder::ERROR_TONE, s.tone_hz, s.wpm,
                                     Resident::micros(r.home.now_ns()));
}

// The time hook does the same in the PC model. In a home of its own no hook is set, so the owner
// has to call this, at the latest when next_deadline_ns() comes.
void HostedEngine::tick() {
    resident_->engine.tick();
}

void HostedEngine::setup_gone() {
    Resident& r = *resident_;
    r.engine.capture().end();
    r.engine.keyer().reset();
}

const Settings& HostedEngine::settings() const {
    return resident_->settings();
}

const SaveOutcome& HostedEngine::last_save() const {
    return resident_->last_save;
}

const KeyingMeter& HostedEngine::keying_meter() const {
    return resident_->meter;
}

KeyingFigures HostedEngine::keying_figures() const {
    return resident_->meter.figures();
}

KeyingView HostedEngine::keying_view() const {
    const Resident& r = *resident_;
    const keyer::Keyer& k = r.engine.keyer();
    // The dot is in microseconds and the timeouts are counted in half dots: a dot of 60,000 gives
    // 30,000,000 ns, so a timeout of 4 half dots spans 120 ms.
    const uint64_t half_dot = uint64_t{k.dot()} * 1000 / 2;
    KeyingView v;
    v.element = k.element();
    v.letter_open = k.busy();
    v.held = k.held();
    // The due times are filled in whether or not a letter is open or a space armed, so a reader
    // must look at letter_open and space_armed first.
    v.letter_due_ns = r.nanos(k.letter_due());
    v.letter_span_ns = r.settings().letter_timeout_half_dots * half_dot;
    v.space_armed = k.space_armed();
    v.space_due_ns = r.nanos(k.space_due());
    v.space_span_ns = r.settings().space_timeout_half_dots * half_dot;
    for (uint8_t i = 0; i < k.recent_length(); ++i) v.recent += k.recent(i);
    return v;
}

}  // namespace enginehost
