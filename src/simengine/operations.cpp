// The engine's operations, one case each, on setup's buffers in its data segment.
#include "engine/operations.h"

#include <algorithm>
#include <ctime>
#include <initializer_list>

#include "simengine/guest_memory.h"
#include "simengine/morse.h"
#include "simengine/printable.h"
#include "simengine/resident.h"
#include "simengine/settings_file.h"
#include "simengine/snapshot.h"

namespace simengine {
namespace {

constexpr uint16_t DONE = 1;
constexpr uint16_t REFUSED = 0;
constexpr size_t TEXT_BUFFER_BYTES = 80;
constexpr size_t PATH_BUFFER_BYTES = 66;
constexpr uint16_t AUTO_SPACE_LIT = 0x0001;  // in DX

struct Answer {
    uint16_t ax;
    uint16_t dx = 0;
};

// "C:\TAPKY\TPK.EXE" into "C:\TAPKY" and "TPK.EXE". The root keeps its backslash, and so
// does a folder of one character: setup shows no shorter folder than two (its own "A\").
void split_at(const std::string& path, size_t slash, std::string& folder, std::string& name) {
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) {
        folder = path.substr(0, slash);
        if (folder.size() < 2 || (folder.size() == 2 && folder[1] == ':')) folder += '\\';
    }
}

// Setup's names may hold a backslash of their own ("\\K"), which the last backslash of the
// path would cut off; a name setup could not show again would then go into the settings file
// and make it unreadable. So the name is the shortest tail that setup can show, and only
// without one the tail after the last backslash.
bool split_path(const std::string& path, std::string Settings::*name_member,
                std::string_view setting, const Settings& settings, std::string& folder,
                std::string& name) {
    split_at(path, path.rfind('\\'), folder, name);
    Settings candidate = settings;
    std::string why;
    for (size_t slash = path.rfind('\\'); slash != std::string::npos && slash > 0;
         slash = path.rfind('\\', slash - 1)) {
        candidate.*name_member = path.substr(slash + 1);
        if (in_form_range(candidate, setting, why)) {
            split_at(path, slash, folder, name);
            break;
        }
    }
    return !name.empty() && name.size() <= MAX_TEXT && folder.size() <= MAX_TEXT;
}

// A set takes only what the engine's own settings file would take again, so that a save can
// always be read back; anything else is refused and the old values stay.
template <typename Change>
uint16_t set_checked(Settings& settings, std::initializer_list<std::string_view> names,
                     Change change) {
    Settings candidate = settings;
    change(candidate);
    std::string why;
    for (const std::string_view name : names) {
        if (!in_form_range(candidate, name, why)) return REFUSED;
    }
    settings = candidate;
    return DONE;
}

uint16_t set_path(Resident& e, uint16_t offset, std::string Settings::*name_member,
                  std::string_view setting) {
    const auto path = GuestMemory(e.pc.memory(), *e.data_segment).text(offset, PATH_BUFFER_BYTES);
    if (!path) return REFUSED;
    std::string folder = e.settings.directory;
    std::string name;
    if (!split_path(*path, name_member, setting, e.settings, folder, name)) return REFUSED;
    // Setup builds both paths from its one directory field.
    return set_checked(e.settings, {"dir", setting}, [&](Settings& c) {
        c.directory = folder;
        c.*name_member = name;
    });
}

Answer run(Resident& e, const machine::Registers& r) {
    const uint16_t a = r.ax, b = r.cx, c = r.dx;
    Settings& s = e.settings;
    auto sound = [&](SoundRecord::Kind kind, uint8_t code) {
        e.sounds.add({kind, code, s.tone_hz, s.wpm, e.pc.now_ns()});
        return Answer{DONE};
    };
    switch (r.bx) {
        case ENG_VERSION:
            return {e.answers.version};
        case ENG_ATTACH:
            e.data_segment = a;
            e.kept = s;
            return {e.answers.attach};
        case ENG_CAPTURE_BEGIN:
            e.keyer.reset();
            e.capture.begin();
            return {DONE};
        case ENG_CAPTURE_END:
            e.capture.end();
            return {DONE};
        case ENG_CAPTURE_KEY:
            return {e.capture.next(s.key_interface)};
        case ENG_SOUND_OPEN:
            e.sounder.open();
            return sound(SoundRecord::Kind::open, 0);
        case ENG_SOUND_CLOSE:
            e.sounder.close();
            return sound(SoundRecord::Kind::close, 0);
        case ENG_PLAY_CODE:
            e.sounder.play(static_cast<uint8_t>(a), s.tone_hz, s.wpm, e.pc.now_ns());
            return sound(SoundRecord::Kind::play, static_cast<uint8_t>(a));
        case ENG_FLUSH:
            e.sounder.flush();
            return sound(SoundRecord::Kind::flush, 0);
        case ENG_SYNC:
            return {DONE};
        case ENG_SET_SWITCHES: {
            // Words that do not fit the byte are out of range too, not cut to it.
            if (a > 0xFF || b > 0xFF || c > 0xFF) return {REFUSED};
            const uint16_t answer =
                set_checked(s, {"interface", "keys", "pacing"}, [&](Settings& n) {
                    n.key_interface = static_cast<uint8_t>(a);
                    n.key_count = static_cast<uint8_t>(b);
                    n.code_pacing = static_cast<uint8_t>(c);
                });
            if (answer == DONE) e.keyer.reset();
            return {answer};
        }
        case ENG_SET_WPM:
            return {set_checked(s, {"wpm"}, [&](Settings& n) { n.wpm = a; })};
        case ENG_GET_WPM:
            return {s.wpm};
        case ENG_SET_TONE:
            return {set_checked(s, {"tone"}, [&](Settings& n) { n.tone_hz = a; })};
        case ENG_GET_TONE:
            return {s.tone_hz};
        case ENG_SET_LETTER_TIMEOUT:
            return {
                set_checked(s, {"letter"}, [&](Settings& n) { n.letter_timeout_half_dots = a; })};
        case ENG_GET_LETTER_TIMEOUT:
            return {s.letter_timeout_half_dots};
        case ENG_SET_SPACE_TIMEOUT:
            return {set_checked(s, {"space"}, [&](Settings& n) { n.space_timeout_half_dots = a; })};
        case ENG_GET_SPACE_TIMEOUT:
            return {s.space_timeout_half_dots};
        case ENG_HELP_ON:
            s.help_on = 1;
            return {DONE};
        case ENG_HELP_OFF:
            s.help_on = 0;
            return {DONE};
        case ENG_GET_HELP:
            return {s.help_on};
        case ENG_SET_MACRO_LIMIT:
            return {set_checked(s, {"limit"}, [&](Settings& n) { n.macro_limit_paragraphs = a; })};
        case ENG_GET_MACRO_LIMIT:
            return {s.macro_limit_paragraphs};
        case ENG_GET_DISPLAY:
            return {s.display};
        case ENG_KEY_TO_CODE:
            return {morse_for_key_word(a)};
        case ENG_GET_ELEMENT_PTR:
            return {layout::element, layout::segment};
        case ENG_GET_STATUS:
            return {0, e.keyer.space_lit() ? AUTO_SPACE_LIT : uint16_t{0}};
        case ENG_HOTKEY_L:
        case ENG_HOTKEY_S:
        case ENG_HOTKEY_A:
            return {e.answers.hotkeys};
        case ENG_DISCARD:
            if (!e.kept) return {DONE};  // nothing was handed out yet: nothing to go back to
            s = *e.kept;
            e.keyer.reset();
            return {DONE};
        case ENG_SAVE:
            return {e.save(e.answers.save)};
        case ENG_SAVE_RETRY:
            return {e.save(e.answers.retry)};
        default:
            break;
    }
    // The rest reach into setup's data segment, which only ENG_ATTACH tells.
    if (!e.data_segment) return {REFUSED};
    GuestMemory guest(e.pc.memory(), *e.data_segment);
    switch (r.bx) {
        case ENG_GET_SWITCHES:
            guest.set_byte(a, s.key_interface);
            guest.set_byte(static_cast<uint16_t>(a + 1), s.key_count);
            guest.set_byte(static_cast<uint16_t>(a + 2), s.code_pacing);
            return {DONE};
        case ENG_SET_KEYMAP:
            for (size_t i = 0; i < s.key_map.size(); ++i) {
                s.key_map[i] = guest.word(static_cast<uint16_t>(a + 2 * i));
            }
            e.keyer.reset();
            return {DONE};
        case ENG_GET_KEYMAP:
            for (size_t i = 0; i < s.key_map.size(); ++i) {
                guest.set_word(static_cast<uint16_t>(a + 2 * i), s.key_map[i]);
            }
            return {DONE};
        case ENG_GET_DIRECTORY:
            guest.set_text(a, s.directory, TEXT_BUFFER_BYTES);
            return {DONE};
        case ENG_GET_PROGRAM_NAME:
            guest.set_text(a, s.program_name, TEXT_BUFFER_BYTES);
            return {DONE};
        case ENG_GET_MACRO_NAME:
            guest.set_text(a, s.macro_name, TEXT_BUFFER_BYTES);
            return {DONE};
        case ENG_SET_PROGRAM_PATH:
            return {set_path(e, a, &Settings::program_name, "name")};
        case ENG_SET_MACRO_PATH:
            return {set_path(e, a, &Settings::macro_name, "macro")};
        case ENG_SNAPSHOT: {
            const Snapshot bytes = make_snapshot(s);
            for (size_t i = 0; i < bytes.size(); ++i) {
                guest.set_byte(static_cast<uint16_t>(a + i), bytes[i]);
            }
            return {DONE};
        }
        default:
            return {REFUSED};  // an operation this engine does not know
    }
}

}  // namespace

void Resident::operate(machine::Registers& r) {
    const machine::Registers in = r;
    const Answer answer = run(*this, in);
    r.ax = answer.ax;
    r.dx = answer.dx;
    if (!record_calls) return;
    const CallRecord call{in.bx, in.ax, in.cx, in.dx, uint32_t{answer.dx} << 16 | answer.ax};
    if (!calls.empty() && same_call(calls.back(), call)) {
        ++calls.back().count;
        return;
    }
    calls.push_back(call);
}

bool Resident::repeat(const machine::Registers& in, const machine::Registers& out, uint64_t times) {
    switch (in.bx) {
        // What only reads the engine's state; the rest changes it or setup's memory.
        case ENG_VERSION:
        case ENG_SYNC:
        case ENG_GET_WPM:
        case ENG_GET_TONE:
        case ENG_GET_LETTER_TIMEOUT:
        case ENG_GET_SPACE_TIMEOUT:
        case ENG_GET_HELP:
        case ENG_GET_MACRO_LIMIT:
        case ENG_GET_DISPLAY:
        case ENG_KEY_TO_CODE:
        case ENG_GET_ELEMENT_PTR:
        case ENG_GET_STATUS:
            break;
        default:
            return false;
    }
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
    uint64_t next = UINT64_MAX;
    next = keyer.next_due_ns();
    if (capture.waiting()) next = std::min(next, capture.deadline_ns());
    return next;
}

uint16_t Resident::save(std::optional<uint16_t> preset) {
    const uint16_t answer = write_settings(preset);
    if (answer != 0) kept = settings;  // "Quit, don't save" now goes back to this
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
    const uint16_t saved = preset.value_or(DONE);
    if (state_file.empty()) return saved;
    // Settings set by a preset may be outside what the file takes: never write a file that
    // could not be read again.
    if (!settings_ok(settings, save_error)) return 0;
    std::string copy;
    if (!state_file_error.empty() && !keep_unreadable_file(state_file, copy, save_error)) {
        save_error = "not saved over " + printable(state_file, 0) +
                     ", which could not be read: " + save_error;
        return 0;
    }
    if (!save_settings_file(state_file, settings, save_error)) return 0;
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

}  // namespace simengine
