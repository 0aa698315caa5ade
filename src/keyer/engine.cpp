// The engine's operations, one case each, on setup's buffers in its data segment.
#include "keyer/engine.h"

#include "engine/operations.h"
#include "keyer/morse.h"
#include "keyer/snapshot.h"

namespace keyer {
namespace {

constexpr uint16_t DONE = 1;
constexpr uint16_t REFUSED = 0;
constexpr uint16_t TEXT_BUFFER_BYTES = 80;
constexpr uint16_t PATH_BUFFER_BYTES = 66;
constexpr uint16_t AUTO_SPACE_LIT = 0x0001;  // in DX
constexpr uint16_t NO_SLASH = 0xFFFF;

// A path setup passed, up to its zero.
struct Path {
    char bytes[PATH_BUFFER_BYTES];
    uint16_t length;

    // The last backslash before `before`; NO_SLASH for none.
    uint16_t last_slash(uint16_t before) const {
        for (uint16_t i = before; i-- > 0;) {
            if (bytes[i] == '\\') return i;
        }
        return NO_SLASH;
    }
};

// "C:\TAPKY\TPK.EXE" into "C:\TAPKY" and "TPK.EXE". The root keeps its backslash, and so
// does a folder of one character: setup shows no shorter folder than two (its own "A\").
void split_at(const Path& path, uint16_t slash, Text& folder, Text& name) {
    if (slash == NO_SLASH) {
        name.assign(path.bytes, path.length);
        return;
    }
    name.assign(path.bytes + slash + 1, static_cast<uint16_t>(path.length - slash - 1));
    const bool short_folder = slash < 2 || (slash == 2 && path.bytes[1] == ':');
    folder.assign(path.bytes, static_cast<uint16_t>(short_folder ? slash + 1 : slash));
}

// The word settings setup reads and sets one operation each; a set takes only what the form
// could show again.
struct WordOperation {
    uint8_t get;
    uint8_t set;  // the get's own code where there is none: the get answers it first
    Setting setting;
    uint16_t Settings::*member;
};

constexpr WordOperation word_operations[] = {
    {ENG_GET_WPM, ENG_SET_WPM, Setting::wpm, &Settings::wpm},
    {ENG_GET_TONE, ENG_SET_TONE, Setting::tone, &Settings::tone_hz},
    {ENG_GET_LETTER_TIMEOUT, ENG_SET_LETTER_TIMEOUT, Setting::letter,
     &Settings::letter_timeout_half_dots},
    {ENG_GET_SPACE_TIMEOUT, ENG_SET_SPACE_TIMEOUT, Setting::space,
     &Settings::space_timeout_half_dots},
    {ENG_GET_HELP, ENG_GET_HELP, Setting::help, &Settings::help_on},
    {ENG_GET_MACRO_LIMIT, ENG_SET_MACRO_LIMIT, Setting::limit, &Settings::macro_limit_paragraphs},
    {ENG_GET_DISPLAY, ENG_GET_DISPLAY, Setting::display, &Settings::display},
};
static_assert(ENG_GET_STATUS < 0x100, "operation codes fit a byte");

}  // namespace

Answer Engine::operate(uint16_t code, uint16_t a, uint16_t b, uint16_t c) {
    Answer answer{REFUSED};
    if (run_own(code, a, b, c, answer)) return answer;
    // The rest reach into setup's data segment, which only ENG_ATTACH tells.
    if (!attached_) return {REFUSED};
    return run_on_buffers(code, a);
}

bool Engine::run_own(uint16_t code, uint16_t a, uint16_t b, uint16_t c, Answer& answer) {
    Settings& s = settings_;
    for (const WordOperation& w : word_operations) {
        if (code == w.get) {
            answer = {s.*w.member};
            return true;
        }
        if (code == w.set) {
            answer = {set_word(w.member, w.setting, a)};
            return true;
        }
    }
    switch (code) {
        case ENG_VERSION:
            answer = {answers_.version};
            return true;
        case ENG_ATTACH:
            data_segment_ = a;
            attached_ = true;
            kept_ = s;
            has_kept_ = true;
            answer = {answers_.attach};
            return true;
        case ENG_CAPTURE_BEGIN:
            keyer_.reset();
            capture_.begin();
            break;
        case ENG_CAPTURE_END:
            capture_.end();
            break;
        case ENG_CAPTURE_KEY:
            answer = {capture_.next(s.key_interface)};
            return true;
        case ENG_SOUND_OPEN:
            sounder_.open();
            break;
        case ENG_SOUND_CLOSE:
            sounder_.close();
            break;
        case ENG_PLAY_CODE:
            sounder_.play(static_cast<uint8_t>(a), s.tone_hz, s.wpm, host_.now());
            break;
        case ENG_FLUSH:
            sounder_.flush();
            break;
        case ENG_SYNC:
            // Setup's form has taken the letter keyed into it as a key of its own: a blank
            // after it would act on the form too.
            keyer_.drop_space();
            break;
        case ENG_SET_SWITCHES:
            answer = {set_switches(a, b, c)};
            return true;
        case ENG_HELP_ON:
            s.help_on = 1;
            break;
        case ENG_HELP_OFF:
            s.help_on = 0;
            break;
        case ENG_KEY_TO_CODE:
            answer = {morse_for_key_word(a)};
            return true;
        case ENG_GET_ELEMENT_PTR:
            answer = {element_, segment_};
            return true;
        case ENG_GET_STATUS:
            // Polled only by the form, where a blank would act as a key: the indicator shows
            // what will come, and there no blank will.
            keyer_.drop_space();
            answer = {0, keyer_.space_lit() ? AUTO_SPACE_LIT : uint16_t{0}};
            return true;
        case ENG_HOTKEY_L:
        case ENG_HOTKEY_S:
        case ENG_HOTKEY_A:
            answer = {answers_.hotkeys};
            return true;
        case ENG_DISCARD:
            if (has_kept_) {  // else nothing was handed out yet: nothing to go back to
                s = kept_;
                keyer_.reset();
            }
            break;
        case ENG_SAVE:
        case ENG_SAVE_RETRY:
            answer = {save(code == ENG_SAVE_RETRY)};
            return true;
        default:
            return false;
    }
    answer = {DONE};
    return true;
}

uint16_t Engine::set_switches(uint16_t a, uint16_t b, uint16_t c) {
    // Words that do not fit the byte are out of range too, not cut to it.
    if (!number_in_range(Setting::interface, a) || !number_in_range(Setting::keys, b) ||
        !number_in_range(Setting::pacing, c)) {
        return REFUSED;
    }
    settings_.key_interface = static_cast<uint8_t>(a);
    settings_.key_count = static_cast<uint8_t>(b);
    settings_.code_pacing = static_cast<uint8_t>(c);
    keyer_.reset();
    return DONE;
}

// A set takes only what the engine's settings file would take again, so that a save can
// always be read back; anything else is refused and the old value stays.
uint16_t Engine::set_word(uint16_t Settings::*member, Setting setting, uint16_t value) {
    if (!number_in_range(setting, value)) return REFUSED;
    settings_.*member = value;
    return DONE;
}

uint16_t Engine::save(bool retry) {
    const uint16_t answer = host_.save(settings_, retry);
    if (answer != 0) {
        kept_ = settings_;  // "Quit, don't save" now goes back to this
        has_kept_ = true;
    }
    return answer;
}

// Setup's names may hold a backslash of their own ("\\K"), which the last backslash of the
// path would cut off; a name setup could not show again would then be saved and make the
// settings unreadable. So the name is the shortest tail that setup can show, and only
// without one the tail after the last backslash.
uint16_t Engine::set_path(uint16_t offset, Text Settings::*name_member, Setting setting) {
    Path path{};
    path.length = PATH_BUFFER_BYTES;
    for (uint16_t i = 0; i < PATH_BUFFER_BYTES; ++i) {
        path.bytes[i] = static_cast<char>(host_.peek(data_segment_, offset + i));
        if (path.bytes[i] == '\0') {
            path.length = i;
            break;
        }
    }
    if (path.length == PATH_BUFFER_BYTES) return REFUSED;  // no zero: no path
    uint16_t slash = path.last_slash(path.length);
    for (uint16_t s = slash; s != NO_SLASH && s > 0; s = path.last_slash(s)) {
        if (text_in_range(setting, path.bytes + s + 1,
                          static_cast<uint16_t>(path.length - s - 1))) {
            slash = s;
            break;
        }
    }
    Text folder = settings_.directory;
    Text name;
    split_at(path, slash, folder, name);
    // Setup builds both paths from its one directory field.
    if (name.length == 0 || !text_in_range(Setting::dir, folder.bytes, folder.length) ||
        !text_in_range(setting, name.bytes, name.length)) {
        return REFUSED;
    }
    settings_.directory = folder;
    settings_.*name_member = name;
    return DONE;
}

void Engine::put_text(uint16_t offset, const Text& text) {
    // The text and its zero, cut to the buffer: a text that does not fit goes without its
    // zero, as a careless engine would leave it.
    for (uint16_t i = 0; i <= text.length && i < TEXT_BUFFER_BYTES; ++i) {
        const char ch = i < text.length ? text.bytes[i] : '\0';
        host_.poke(data_segment_, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(ch));
    }
}

Answer Engine::run_on_buffers(uint16_t code, uint16_t a) {
    Settings& s = settings_;
    const uint16_t ds = data_segment_;
    switch (code) {
        case ENG_GET_SWITCHES: {
            const uint8_t bytes[] = {s.key_interface, s.key_count, s.code_pacing};
            for (uint16_t i = 0; i < 3; ++i) host_.poke(ds, a + i, bytes[i]);
            break;
        }
        case ENG_SET_KEYMAP:
            // Little-endian words, byte by byte.
            for (uint16_t i = 0; i < 2 * KeyMap::size(); ++i) {
                const uint16_t byte = host_.peek(ds, a + i);
                uint16_t& word = s.key_map[i / 2];
                word = (i & 1) != 0 ? static_cast<uint16_t>((word & 0xFF) | byte << 8) : byte;
            }
            keyer_.reset();
            break;
        case ENG_GET_KEYMAP:
            for (uint16_t i = 0; i < 2 * KeyMap::size(); ++i) {
                host_.poke(ds, a + i, static_cast<uint8_t>(s.key_map[i / 2] >> (i & 1) * 8));
            }
            break;
        case ENG_GET_DIRECTORY:
            put_text(a, s.directory);
            break;
        case ENG_GET_PROGRAM_NAME:
            put_text(a, s.program_name);
            break;
        case ENG_GET_MACRO_NAME:
            put_text(a, s.macro_name);
            break;
        case ENG_SET_PROGRAM_PATH:
            return {set_path(a, &Settings::program_name, Setting::name)};
        case ENG_SET_MACRO_PATH:
            return {set_path(a, &Settings::macro_name, Setting::macro)};
        case ENG_SNAPSHOT:
            for (uint16_t i = 0; i < SNAPSHOT_BYTES; ++i) {
                host_.poke(ds, static_cast<uint16_t>(a + i), snapshot_byte(s, i));
            }
            break;
        default:
            return {REFUSED};  // an operation this engine does not know
    }
    return {DONE};
}

bool Engine::key_stroke(uint16_t code, bool plain, Stroke stroke, bool timed, Micros at) {
    if (capture_.waiting()) return stroke == Stroke::press && capture_.key_pressed(code);
    if (capture_.active()) return false;  // between captures setup reads the keys
    // With Shift, Ctrl or Alt the key types as usual, so that ':' and '"' stay at hand.
    if (!plain) return false;
    return keyer_.key_stroke(code, stroke, timed, at);
}

bool Engine::switch_changed(uint16_t closed_switch, bool down, bool timed, Micros at) {
    if (capture_.waiting()) return down && capture_.switch_pressed(closed_switch);
    if (capture_.active()) return false;
    return keyer_.switch_changed(closed_switch, down, timed, at);
}

bool Engine::next_due(Micros& at) const {
    bool any = keyer_.next_due(at);
    if (capture_.waiting()) {
        at = any ? earlier(at, capture_.deadline()) : capture_.deadline();
        any = true;
    }
    return any;
}

}  // namespace keyer
