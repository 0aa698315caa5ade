/*
 * Packs an EngineView into one message and unpacks it again. write_view and read_view are mirror
 * images, as are their helpers for the keying and the meter: a field added, moved or widened in
 * one must change the same way in the other, or every field after it is misread. The settings
 * travel as text and are parsed only after the rest has been read completely. The Writer puts the
 * header in by itself, but the Reader must already be past it when read_view is called.
 */
#include "enginelink/view.h"

#include <string_view>

namespace enginelink {
namespace {

void write_keying(Writer& w, const enginehost::KeyingView& k) {
    w.u8(k.element).u8(k.letter_open).u8(k.held).u64(k.letter_due_ns).u64(k.letter_span_ns);
    w.u8(k.space_armed).u64(k.space_due_ns).u64(k.space_span_ns).text(k.recent);
}

void read_keying(Reader& r, enginehost::KeyingView& k) {
    k.element = r.u8();
    k.letter_open = r.u8() != 0;
    k.held = r.u8() != 0;
    k.letter_due_ns = r.u64();
    k.letter_span_ns = r.u64();
    k.space_armed = r.u8() != 0;
    k.space_due_ns = r.u64();
    k.space_span_ns = r.u64();
    k.recent = r.text();
}

void write_meter(Writer& w, const enginehost::KeyingFigures& f) {
    w.u32(static_cast<uint32_t>(f.elements)).u8(f.held).u8(f.keyed).f64(f.wpm).f64(f.dot_ms);
    w.f64(f.dash_ms).f64(f.inside_ms).f64(f.between_ms).f64(f.words_ms);
    w.u8(static_cast<uint8_t>(f.advice)).u16(f.suggested_wpm).u16(f.letter_half_dots);
    w.u16(f.space_half_dots).u8(static_cast<uint8_t>(f.miss)).text(f.letters);
}

void read_meter(Reader& r, enginehost::KeyingFigures& f) {
    using F = enginehost::KeyingFigures;
    // A negative count would survive the trip too, as the cast to u32 and back keeps the bits.
    f.elements = static_cast<int>(r.u32());
    f.held = r.u8() != 0;
    f.keyed = r.u8() != 0;
    f.wpm = r.f64();
    f.dot_ms = r.f64();
    f.dash_ms = r.f64();
    f.inside_ms = r.f64();
    f.between_ms = r.f64();
    f.words_ms = r.f64();
    const uint8_t advice = r.u8();
    // The byte comes from outside, so it is checked before it becomes an Advice: one above
    // `suggested` turns into keep_keying. `miss` below is treated likewise.
    f.advice = advice <= static_cast<uint8_t>(F::Advice::suggested) ? static_cast<F::Advice>(advice)
                                                                    : F::Advice::keep_keying;
    f.suggested_wpm = r.u16();
    f.letter_half_dots = r.u16();
    f.space_half_dots = r.u16();
    const uint8_t miss = r.u8();
    f.miss =
        miss <= static_cast<uint8_t>(F::Miss::joined) ? static_cast<F::Miss>(miss) : F::Miss::none;
    f.letters = r.text();
}

// The settings in their file's own words, one "name = value" a line.
bool read_settings(const std::string& text, enginehost::Settings& s) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        // With no newline left, end is npos and substr takes all the rest, so the last line may
        // lack its newline.
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // The first " = " splits the line, so a value may contain another: "a = b = c" gives the
        // name "a" and the value "b = c". A line without one, even a blank one, fails the whole
        // text.
        const size_t eq = line.find(" = ");
        if (eq == std::string_view::npos) return false;
        const std::string_view name = line.substr(0, eq);
        std::string error;
        // Settings are applied line by line, so those before a bad line stay set in `s`.
        if (!enginehost::is_setting(name) ||
            !enginehost::set_setting(s, name, line.substr(eq + 3), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

void write_view(Writer& w, const EngineView& v) {
    w.text(enginehost::settings_text(v.settings));
    write_keying(w, v.keying);
    write_meter(w, v.meter);
    w.u32(v.feedback_count).u8(v.last_feedback);
    w.u32(v.save.count).u8(v.save.saved).text(v.save.path).text(v.save.reason).text(v.save.note);
    w.u64(static_cast<uint64_t>(v.save.at));
    w.text(v.sound).u8(v.audible).text(v.game).text(v.lines).text(v.keyboard);
    w.u8(v.desktop_keys);
    // The latest few: a message has room for them, not for an engine's whole life.
    constexpr size_t most = 8;
    // With 11 problems, first is 3: the message says 11 in all and 8 sent, then carries numbers 3
    // to 10.
    const size_t first = v.problems.size() > most ? v.problems.size() - most : 0;
    w.u32(static_cast<uint32_t>(v.problems.size()))
        .u8(static_cast<uint8_t>(v.problems.size() - first));
    // Eight texts of at most 400 bytes, each with a 2-byte length, take 3216 bytes at most, out of
    // the 8192 in MAX_MESSAGE.
    for (size_t i = first; i < v.problems.size(); ++i) w.text(v.problems[i].substr(0, 400));
    w.u64(v.now_ns);
}

bool read_view(Reader& r, EngineView& v) {
    const std::string settings = r.text();
    read_keying(r, v.keying);
    read_meter(r, v.meter);
    v.feedback_count = r.u32();
    v.last_feedback = r.u8();
    v.save.count = r.u32();
    v.save.saved = r.u8() != 0;
    v.save.path = r.text();
    v.save.reason = r.text();
    v.save.note = r.text();
    v.save.at = static_cast<std::time_t>(r.u64());
    v.sound = r.text();
    v.audible = r.u8() != 0;
    v.game = r.text();
    v.lines = r.text();
    v.keyboard = r.text();
    v.desktop_keys = r.u8() != 0;
    // As many as there were; only the latest came.
    const uint32_t count = r.u32();
    const uint8_t sent = r.u8();
    // Empty strings stand in for the problems that were not sent, so the size and positions match
    // the engine's list: 11 counted and 8 sent gives 3 empty ones first.
    v.problems.assign(count > sent ? count - sent : 0, std::string());
    // A failed read would yield empty texts up to `sent`, so the loop stops at the first failure.
    for (uint8_t i = 0; i < sent && !r.failed(); ++i) v.problems.push_back(r.text());
    v.now_ns = r.u64();
    // done() also refuses bytes left over, which catches a sender whose layout is longer than this
    // one. The && keeps v.settings untouched unless the whole message was read.
    return r.done() && read_settings(settings, v.settings);
}

}  // namespace enginelink
