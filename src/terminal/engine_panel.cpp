#include "terminal/engine_panel.h"

#define NCURSES_NOMACROS 1
#include <curses.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "enginehost/key_words.h"
#include "enginehost/switches.h"
#include "keyer/sounder.h"
#include "keys/key_map.h"
#include "terminal/text_fit.h"

namespace terminal {
namespace {

constexpr int pc_columns = 80;
constexpr int pc_rows = 25;
constexpr int label_width = 8;
// A library's line on standard error takes no more than this beside the screen: it is told,
// not advice to follow.
constexpr int said_lines = 3;
// Inside an item, a name and what it names stay on one line (terminal/text_fit.h).
constexpr std::string_view no_break = "\u00A0";
constexpr int bar_cells = 10;
// How often a running bar is looked at again.
constexpr uint64_t look_interval_ns = 50'000'000;

std::string switch_name(uint16_t mask) {
    const bool left = mask & enginehost::LEFT_SIDE;
    const bool right = mask & enginehost::RIGHT_SIDE;
    if (left && right) return "Left,Right";
    if (left) return "Left";
    if (right) return "Right";
    return "none";
}

std::string keys_text(const enginehost::Settings& s) {
    const auto& m = s.key_map;
    // Setup's own names, right-aligned in its field.
    std::string where = "?";
    if (s.key_interface < INTERFACE_COUNT) {
        where = interface_names[s.key_interface];
        where.erase(0, where.find_first_not_of(' '));
    }
    std::string text = std::to_string(s.key_count) + " on " + where + ", ";
    const bool kbd = s.key_interface == enginehost::KBD_INTERFACE;
    if (s.key_count == 1) return text + (kbd ? enginehost::key_name(m[0]) : switch_name(m[3]));
    const std::string dot = kbd ? enginehost::key_name(m[1]) : switch_name(m[4]);
    const std::string dash = kbd ? enginehost::key_name(m[2]) : switch_name(m[5]);
    // The keys of the keyboard are short enough to stay together as well.
    const std::string_view between = kbd ? no_break : " ";
    return text + "dot" + std::string(no_break) + dot + std::string(between) + "dash" +
           std::string(no_break) + dash;
}

std::string pacing_text(const enginehost::Settings& s) {
    if (s.code_pacing == 0) return "no";
    return s.iambic == keyer::IAMBIC_B ? "yes, Iambic B" : "yes, Iambic A";
}

// A key that a terminal without releases never sends alone: a modifier, or Caps Lock.
bool sent_only_with_releases(uint16_t code) {
    switch (code) {
        case 0x1D:
        case 0x2A:
        case 0x36:
        case 0x38:
        case 0x3A:
        case 0xE01D:
        case 0xE038:
            return true;
        default:
            return false;
    }
}

// What stops the keying before it starts, and what to do about it.
std::vector<PanelItem> keying_note(const enginehost::Settings& s, bool releases) {
    const uint16_t one = s.key_map[0];
    if (releases || s.key_count != 1 || s.key_interface != enginehost::KBD_INTERFACE ||
        !sent_only_with_releases(one)) {
        return {};
    }
    return {{"Note", "this terminal sends no key releases, so " + enginehost::key_name(one) +
                         " never comes alone and keys nothing: choose another one key at " +
                         "\"Choose dot+dash KEYs\" (a key with a character, such as ;)"}};
}

// Whole numbers only: 5 half dots give "2.5 dots", 6 give "3.0 dots".
std::string dots_text(uint16_t half_dots) {
    return std::to_string(half_dots / 2) + "." + (half_dots % 2 ? "5" : "0") + " dots";
}

// The highest set bit only marks the start; the bits below it are the elements in order, 1 a dot
// and 0 a dash. 0x05 is binary 101: after the marker come 0 and 1, a dash and a dot. Codes below 2
// hold no element, and turning back 0 here also keeps the search for the marker from running past
// bit 0.
std::string pattern_text(uint8_t code) {
    if (code < 2) return "";
    int top = 7;
    while ((code >> top & 1) == 0) --top;
    std::string out;
    for (int bit = top - 1; bit >= 0; --bit) out += (code >> bit & 1) ? "\u00B7" : "-";
    return out;
}

// A bar that runs out as the time left goes down.
std::string bar(bool running, uint64_t due_ns, uint64_t span_ns, uint64_t now_ns) {
    int full = 0;
    // These tests keep the unsigned subtraction from wrapping and the division from a zero span.
    // With 45 ms left of 300 ms, one and a half cells round up to two.
    if (running && span_ns > 0 && due_ns > now_ns) {
        // Rounded up: a cell stays lit until its share of the time has run out.
        full = static_cast<int>(((due_ns - now_ns) * bar_cells + span_ns - 1) / span_ns);
        // A due time further off than the span would otherwise ask for more cells than the bar
        // has.
        full = std::min(full, bar_cells);
    }
    std::string out;
    for (int i = 0; i < bar_cells; ++i) out += i < full ? "\u2588" : "\u2591";
    return out;
}

std::string clock_text(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string save_text(const enginehost::SaveOutcome& save) {
    if (save.count == 0) return "not yet";
    if (!save.saved) return "not saved: " + save.reason;
    // The time first: a long path is shortened, the time never is.
    std::string text =
        "saved at " + clock_text(save.at) + (save.path.empty() ? "" : " to " + save.path);
    if (!save.note.empty()) text += "; " + save.note;
    return text;
}

std::string feedback_text(uint32_t count, uint8_t code) {
    if (count == 0) return "none yet";
    if (code == keyer::Sounder::OK_TONE) return "ok tone";
    if (code == keyer::Sounder::ERROR_TONE) return "error tone";
    char text[16];
    std::snprintf(text, sizeof text, "code 0x%02X", code);
    return text;
}

// Keeps control characters from reaching the terminal, where they could move the cursor. Bytes
// from 0x80 up become '?' too, whether char is signed or not, so each byte takes one column.
std::string printable(const std::string& typed) {
    std::string out;
    for (char ch : typed) out += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    return out;
}

}  // namespace

std::vector<std::vector<PanelItem>> panel_rows(const PanelInput& in) {
    const enginehost::Settings& s = *in.settings;
    const enginehost::KeyingView& k = in.keying;
    std::vector<std::vector<PanelItem>> rows = {
        {{"Keys", keys_text(s)},
         {"Speed", std::to_string(s.wpm) + " WPM"},
         {"Tone", std::to_string(s.tone_hz) + " Hz"},
         {"Pacing", pacing_text(s)}},
        {{"Letter", dots_text(s.letter_timeout_half_dots)},
         {"Space", dots_text(s.space_timeout_half_dots)}},
        {{"Last", feedback_text(in.feedback_count, in.last_feedback)},
         {"Save", save_text(*in.save)}},
        {{"Keying", k.held ? pattern_text(k.element) + "\u2592" : pattern_text(k.element)},
         {"letter", bar(k.letter_open && !k.held, k.letter_due_ns, k.letter_span_ns, in.now_ns)},
         {"space", bar(k.space_armed, k.space_due_ns, k.space_span_ns, in.now_ns)}},
        {{"Typed", printable(k.recent)}, {"Game", in.game}},
        in.said.empty()
            ? std::vector<PanelItem>{{"Sound", in.sound}}
            : std::vector<PanelItem>{{"Sound", in.sound}, {"Stderr", in.said, said_lines}},
    };
    if (auto note = keying_note(s, in.releases || in.desktop_keys); !note.empty())
        rows.insert(rows.begin() + 1, note);
    if (!in.lines.empty()) rows.push_back({{"Lines", in.lines}});
    if (!in.keyboard.empty()) rows.push_back({{"Keyboard", in.keyboard}});
    if (!in.engine.empty()) rows.push_back({{"Engine", in.engine}});
    for (auto& row : meter_rows(in.meter)) rows.push_back(std::move(row));
    return rows;
}

std::vector<std::vector<PanelItem>> meter_rows(const enginehost::KeyingFigures& f) {
    using Advice = enginehost::KeyingFigures::Advice;
    using Miss = enginehost::KeyingFigures::Miss;
    if (f.wpm <= 0) return {{{"Keyed", "nothing measured yet"}}};
    const auto ms = [](double v) { return std::to_string(std::lround(v)) + " ms"; };
    char speed[16];
    std::snprintf(speed, sizeof speed, "%.1f WPM", f.wpm);
    std::string dash = f.dash_ms > 0 ? ms(f.dash_ms) : "none yet";
    if (f.dot_ms > 0 && f.dash_ms > 0) {
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, " = %.1f dots", f.dash_ms / f.dot_ms);
        dash += ratio;
    }
    std::vector<std::vector<PanelItem>> rows = {
        {{"Keyed", speed}, {"dot", f.dot_ms > 0 ? ms(f.dot_ms) : "none yet"}, {"dash", dash}}};
    if (f.advice == Advice::suggested) {
        rows.push_back({{"inside", "at most " + ms(f.inside_ms)},
                        {"between", "at least " + ms(f.between_ms)}});
        rows.push_back({{"Try", std::to_string(f.suggested_wpm) + " WPM, letter " +
                                    dots_text(f.letter_half_dots) + ", space " +
                                    dots_text(f.space_half_dots)}});
    } else {
        rows.push_back({{"Try", f.advice == Advice::too_close ? "gaps too close to tell apart"
                                                              : "key a few more letters"}});
    }
    if (f.miss == Miss::split)
        rows.push_back({{"Missed", "a letter was split; Try keeps it whole"}});
    if (f.miss == Miss::joined)
        rows.push_back({{"Missed", "letters ran together; Try parts them"}});
    return rows;
}

PanelArea panel_area(int term_rows, int term_cols) {
    PanelArea area;
    if (term_cols - pc_columns >= PANEL_MIN_COLUMNS) {
        area.beside = true;
        area.col = pc_columns + 1;
        area.width = term_cols - area.col;
        area.height = term_rows;
        area.under_rows = std::max(term_rows - pc_rows, 0);
    } else if (term_rows - pc_rows >= PANEL_MIN_ROWS) {
        area.row = pc_rows;
        area.width = term_cols;
        area.height = term_rows - pc_rows;
    }
    return area;
}

std::string title_for(const enginehost::SaveOutcome& save) {
    std::string title = "TapiKEYER setup";
    if (save.count == 0) return title;
    return title + (save.saved ? ": saved " + clock_text(save.at) : ": not saved");
}

namespace {

// An item beside the screen: its label, then its value wrapped beside the label.
std::vector<std::string> beside_lines(const PanelItem& item, int width) {
    std::string label = item.label;
    label.resize(label_width, ' ');
    if (width <= label_width) return {fit_text(label + item.value, width)};
    const int most = item.max_lines > 0 ? item.max_lines : std::numeric_limits<int>::max();
    const auto values = wrap_text(item.value, width - label_width, most);
    if (values.empty()) return {label};
    std::vector<std::string> lines;
    for (size_t i = 0; i < values.size(); ++i)
        lines.push_back((i == 0 ? label : std::string(label_width, ' ')) + values[i]);
    return lines;
}

// The indent of an item's later lines across the width.
constexpr int continued = 2;

// A row across the width: its items three blanks apart while they fit; an item that does not
// fit the rest of the line starts the next, and one wider than a line wraps, its label joined
// to the first word.
std::vector<std::string> across_lines(const std::vector<PanelItem>& row, int width) {
    std::vector<std::string> lines;
    std::string line;
    for (const PanelItem& item : row) {
        const std::string text = item.label + ":" + std::string(no_break) + item.value;
        const std::string shown = fit_text(text, std::numeric_limits<int>::max());
        const int columns = text_columns(shown);
        if (!line.empty() && text_columns(line) + 3 + columns <= width) {
            line += "   " + shown;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        if (columns <= width) {
            line = shown;
            continue;
        }
        // Its later lines indented, so that they are not taken for items of their own.
        auto wrapped = wrap_text(text, width - continued, std::numeric_limits<int>::max());
        for (size_t i = 0; i + 1 < wrapped.size(); ++i)
            lines.push_back((i == 0 ? "" : std::string(continued, ' ')) + wrapped[i]);
        line = (wrapped.size() > 1 ? std::string(continued, ' ') : "") + wrapped.back();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> panel_lines(const std::vector<std::vector<PanelItem>>& rows,
                                     const PanelArea& area) {
    const size_t height = static_cast<size_t>(std::max(area.height, 0));
    std::vector<std::string> lines;
    size_t across_from = 0;  // the rows from here on go across the width
    int across_width = area.width;
    size_t across_room = height;
    if (area.beside) {
        lines.push_back(fit_text("TapiKEYER engine", area.width));
        for (; across_from < rows.size(); ++across_from) {
            std::vector<std::string> row_lines;
            for (const PanelItem& item : rows[across_from]) {
                for (std::string& line : beside_lines(item, area.width))
                    row_lines.push_back(std::move(line));
            }
            if (area.under_rows > 0 && lines.size() + row_lines.size() > height) break;
            for (std::string& line : row_lines) lines.push_back(std::move(line));
        }
        lines.resize(height);
        across_width = pc_columns;
        across_room = static_cast<size_t>(area.under_rows);
    }
    std::vector<std::string> across;
    for (size_t r = across_from; r < rows.size() && across.size() < across_room; ++r) {
        for (std::string& line : across_lines(rows[r], across_width))
            across.push_back(std::move(line));
    }
    across.resize(across_room);
    // Every place of the area is written, so that a line that went leaves nothing behind.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        line.append(static_cast<size_t>(std::max(area.width - text_columns(line), 0)), ' ');
    }
    for (std::string& line : across) {
        line.append(static_cast<size_t>(std::max(across_width - text_columns(line), 0)), ' ');
        lines.push_back(std::move(line));
    }
    return lines;
}

bool write_panel(FrameWriter& writer, const PanelArea& area, const std::vector<std::string>& lines,
                 const std::vector<std::string>& drawn, const CellStyle* style) {
    bool changed = false;
    const size_t height = static_cast<size_t>(std::max(area.height, 0));
    const size_t under = area.beside ? static_cast<size_t>(area.under_rows) : 0;
    for (size_t i = 0; i < lines.size() && i < height + under; ++i) {
        if (i < drawn.size() && drawn[i] == lines[i]) continue;
        const int at = static_cast<int>(i);
        if (i < height) {
            writer.text(area.row + at, area.col, lines[i], style);
        } else {
            writer.text(pc_rows + at - area.height, 0, lines[i], style);
        }
        changed = true;
    }
    return changed;
}

EnginePanel::EnginePanel(enginelink::EngineLink* link, bool shown, std::string engine)
    : link_(link), shown_(shown && link != nullptr), engine_(std::move(engine)) {}

namespace {

// A moment on the engine's clock, told at engine_now, on the PC model's clock at pc_now.
uint64_t on_pc_clock(uint64_t at, uint64_t engine_now, uint64_t pc_now) {
    if (at >= engine_now) return pc_now + (at - engine_now);
    return pc_now - std::min(pc_now, engine_now - at);
}

}  // namespace

void EnginePanel::refresh(const pcmodel::Pc& pc) {
    if (link_ == nullptr || link_->generation() == seen_generation_) return;
    seen_generation_ = link_->generation();
    enginelink::EngineView v;
    if (!link_->view(v)) return;
    enginehost::KeyingView& k = v.keying;
    k.letter_due_ns = on_pc_clock(k.letter_due_ns, v.now_ns, pc.now_ns());
    k.space_due_ns = on_pc_clock(k.space_due_ns, v.now_ns, pc.now_ns());
    view_ = std::move(v);
    have_view_ = true;
    unlooked_ = true;
    seen_generation_ = link_->generation();
}

void EnginePanel::poll(pcmodel::Pc& pc) {
    if (link_ == nullptr) return;
    link_->pump();
    refresh(pc);
    if (!have_view_) return;
    if (view_.save.count != titled_saves_) {
        titled_saves_ = view_.save.count;
        title_ = title_for(view_.save);
    }
    if (view_.feedback_count != feedback_seen_) {
        feedback_seen_ = view_.feedback_count;
        if (!view_.audible && view_.last_feedback == keyer::Sounder::ERROR_TONE)
            flash_pending_ = true;
    }
}

uint64_t EnginePanel::next_deadline_ns() const {
    // A change told and not looked at yet may need its flash at once.
    if (flash_pending_ || (link_ != nullptr && link_->generation() != seen_generation_)) return 0;
    uint64_t next = UINT64_MAX;
    if (shown_ && have_view_) {
        const enginehost::KeyingView& k = view_.keying;
        // A running bar is drawn again as it runs out.
        if (k.letter_open || k.space_armed || look_pending_)
            next = std::min(next, last_look_ns_ + look_interval_ns);
    }
    return next;
}

int EnginePanel::wake_fds(pollfd* out, int max) const {
    if (link_ == nullptr || link_->fd() < 0 || max < 1) return 0;
    out[0] = {link_->fd(), POLLIN, 0};
    return 1;
}

std::vector<std::string> EnginePanel::lines_for(const pcmodel::Pc& pc,
                                                const PanelArea& area) const {
    if (!shown_ || area.height == 0 || !have_view_) return {};
    PanelInput in;
    in.settings = &view_.settings;
    in.keying = view_.keying;
    in.meter = view_.meter;
    in.feedback_count = view_.feedback_count;
    in.last_feedback = view_.last_feedback;
    in.save = &view_.save;
    in.sound = view_.sound;
    in.game = view_.game;
    in.lines = view_.lines;
    in.keyboard = view_.keyboard;
    in.desktop_keys = view_.desktop_keys;
    in.said = said_;
    in.now_ns = pc.now_ns();
    in.releases = releases_;
    in.engine =
        link_->alive() ? engine_ : "gone: " + link_->ended() + "; its settings in force with it";
    return panel_lines(panel_rows(in), area);
}

bool EnginePanel::wants_draw(const pcmodel::Pc& pc) {
    if (flash_pending_) return true;
    if (!shown_) return false;
    if (pc.now_ns() - last_look_ns_ < look_interval_ns) {
        // Too soon to look again: a deadline brings the look, so that a change made now is
        // shown even when the program then only waits. With nothing new to look at, no
        // look is put off, or each look would bring the next an interval on for ever.
        if (unlooked_ || (link_ != nullptr && link_->generation() != seen_generation_))
            look_pending_ = true;
        return false;
    }
    look_pending_ = false;
    // A look that finds nothing new is a look all the same: the next is due an interval on,
    // not at once.
    last_look_ns_ = pc.now_ns();
    refresh(pc);
    unlooked_ = false;
    return lines_for(pc, drawn_area_) != drawn_;
}

bool EnginePanel::draw(const pcmodel::Pc& pc, CompanionFrame& frame) {
    if (flash_pending_) {
        flash_pending_ = false;
        flash();
    }
    last_look_ns_ = pc.now_ns();
    refresh(pc);
    unlooked_ = false;
    const PanelArea area = panel_area(frame.term_rows, frame.term_cols);
    if (frame.full || area != drawn_area_) drawn_.clear();
    drawn_area_ = area;
    std::vector<std::string> lines = lines_for(pc, area);
    const bool changed = write_panel(frame.writer, area, lines, drawn_, frame.text_style);
    drawn_ = std::move(lines);
    return changed;
}

}  // namespace terminal
