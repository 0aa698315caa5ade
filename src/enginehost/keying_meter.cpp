#include "enginehost/keying_meter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "keyer/clock.h"
#include "keyer/morse.h"

namespace enginehost {
namespace {

constexpr double ns_ms = 1e6;
// A press this many times the usual interval after the one before is a pause: what was
// keyed before it is not measured with what follows.
constexpr double pause_intervals = 8;
// Two kinds of gap are told apart when their averages differ by this much and their nearest
// members by at least a quarter.
constexpr double kinds_apart = 1.8;
constexpr double words_apart = 2.0;
constexpr double nearest_apart = 1.25;
constexpr uint16_t letter_min_half_dots = 4;
constexpr uint16_t space_min_half_dots = 8;
constexpr uint16_t max_half_dots = 198;

double units(bool dot) {
    return dot ? 1.0 : static_cast<double>(keyer::DASH_DOTS);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Gaps parted in two where they part best: the cut of the sorted gaps (on a ratio scale)
// that leaves each side closest to its own average. `cut` is the first of the longer side.
struct Parting {
    bool apart = false;
    double short_max = 0;
    double long_min = 0;
    double cut = 0;  // a gap below this is of the shorter kind
};

Parting part(std::vector<double> gaps, double floor, double apart = kinds_apart) {
    Parting p;
    if (gaps.size() < 2) return p;
    std::sort(gaps.begin(), gaps.end());
    std::vector<double> logs;
    for (double g : gaps) logs.push_back(std::log(std::max(g, floor)));
    double best = -1;
    size_t best_k = 1;
    double total = 0;
    for (double l : logs) total += l;
    double below = 0;
    for (size_t k = 1; k < logs.size(); ++k) {
        below += logs[k - 1];
        const auto n_lo = static_cast<double>(k);
        const auto n_hi = static_cast<double>(logs.size() - k);
        const double diff = (total - below) / n_hi - below / n_lo;
        const double score = n_lo * n_hi * diff * diff;
        if (score > best) {
            best = score;
            best_k = k;
        }
    }
    double lo_sum = 0, hi_sum = 0;
    for (size_t i = 0; i < gaps.size(); ++i) (i < best_k ? lo_sum : hi_sum) += gaps[i];
    const double lo_mean = lo_sum / static_cast<double>(best_k);
    const double hi_mean = hi_sum / static_cast<double>(gaps.size() - best_k);
    p.short_max = std::max(gaps[best_k - 1], floor);
    p.long_min = gaps[best_k];
    p.cut = p.long_min;
    p.apart =
        hi_mean >= apart * std::max(lo_mean, floor) && p.long_min >= nearest_apart * p.short_max;
    return p;
}

uint16_t half_dots(double ms, double dot_ms, uint16_t lowest) {
    const double h = std::round(2 * ms / dot_ms);
    return static_cast<uint16_t>(
        std::clamp(h, static_cast<double>(lowest), static_cast<double>(max_half_dots)));
}

using Element = KeyingMeter::Element;

// The run of elements measured together and what is known of them.
struct Run {
    std::vector<Element> elements;
    bool whole_first = true;  // its first letter is all there
};

// Every letter that gaps from `cut` up would part the run into is a character.
bool whole_letters(const Run& r, const std::vector<double>& gaps, double cut) {
    bool first_letter = !r.whole_first;  // may have begun before what is measured
    uint8_t code = keyer::MORSE_EMPTY;
    const size_t n = r.elements.size();
    for (size_t i = 0; i < n; ++i) {
        if (code & 0x80) {
            if (!first_letter) return false;  // more elements than any character has
        } else {
            code = static_cast<uint8_t>(code << 1 | (r.elements[i].dot ? 1 : 0));
        }
        if (i + 1 == n ? !r.elements[i].letter_after : gaps[i] < cut) continue;
        if (!first_letter && keyer::char_for_morse(code) == 0) return false;
        first_letter = false;
        code = keyer::MORSE_EMPTY;
    }
    return true;
}

uint16_t wpm_for(double unit) {
    return static_cast<uint16_t>(std::clamp(std::round(1200 / unit), 1.0, 99.0));
}

double dot_ms_at(uint16_t wpm) {
    return static_cast<double>(keyer::dot_us(wpm)) / 1000.0;
}

// Each gap from the end of an element, as the engine would key it with a dot of `dot` ms,
// to the next press.
std::vector<double> gaps_at(const Run& r, double dot) {
    const size_t n = r.elements.size();
    std::vector<double> gaps(n - 1);
    const auto at = [&](uint64_t ns) {
        return static_cast<double>(ns - r.elements[0].press_ns) / ns_ms;
    };
    double end = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const Element& e = r.elements[i];
        const double press = at(e.press_ns);
        if (e.by_user) {
            end = at(e.start_ns) + static_cast<double>(e.hold_ns) / ns_ms;
        } else {
            // The one key's lone press sounds its dot once its window of a dash has closed.
            const double from = e.one_key && e.dot ? press + keyer::DASH_DOTS * dot : press;
            end = (i > 0 ? std::max(from, end + dot) : from) + units(e.dot) * dot;
        }
        gaps[i] = at(r.elements[i + 1].press_ns) - end;
    }
    return gaps;
}

// The gaps and the suggestion at the speed of `unit` (ms a dot); the cut between gaps inside
// and between letters, 0 when there is none.
double judge(const Run& r, double unit, KeyingFigures& f) {
    const size_t n = r.elements.size();
    f.wpm = 1200 / unit;
    const uint16_t wpm = wpm_for(unit);
    const double dot = dot_ms_at(wpm);
    f.inside_ms = f.between_ms = f.words_ms = -1;
    f.advice = KeyingFigures::Advice::too_close;
    f.miss = KeyingFigures::Miss::none;
    const std::vector<double> gaps = gaps_at(r, dot);
    // Where gaps part best may be between letters and words when those inside and between
    // letters are alike: a parting counts only if each letter it leaves is a character.
    const double floor = dot / 10;
    Parting letters = part(gaps, floor);
    Parting words;
    if (letters.apart && !whole_letters(r, gaps, letters.cut)) {
        std::vector<double> shorter;
        for (double g : gaps) {
            if (g < letters.cut) shorter.push_back(g);
        }
        words = letters;
        letters = part(shorter, floor);
    }
    if (!letters.apart || !whole_letters(r, gaps, letters.cut)) return 0;
    double inside = 0;
    std::vector<double> between;
    for (double g : gaps) {
        if (g < letters.cut) {
            inside = std::max(inside, g);
        } else {
            between.push_back(g);
        }
    }
    const uint16_t letter = half_dots((inside + letters.long_min) / 2, dot, letter_min_half_dots);
    const double letter_ms = letter * dot / 2;
    if (!(inside < letter_ms && letter_ms < letters.long_min)) return 0;
    f.inside_ms = inside;
    f.between_ms = letters.long_min;
    if (!words.apart) words = part(between, floor, words_apart);
    double longest_letter_gap = f.between_ms;
    for (double g : between) {
        if (!words.apart || g < words.cut) longest_letter_gap = std::max(longest_letter_gap, g);
    }
    // Without a gap between words yet, twice the longest gap between letters.
    double space_ms = 2 * longest_letter_gap;
    if (words.apart) {
        f.words_ms = words.long_min;
        space_ms = (longest_letter_gap + f.words_ms) / 2;
    }
    f.advice = KeyingFigures::Advice::suggested;
    f.suggested_wpm = wpm;
    f.letter_half_dots = letter;
    f.space_half_dots = std::max<uint16_t>(half_dots(space_ms, dot, space_min_half_dots),
                                           static_cast<uint16_t>(letter + 2));
    for (size_t i = 0; i + 1 < n; ++i) {
        const bool inside_letter = gaps[i] < letters.cut;
        if (inside_letter && r.elements[i].letter_after) f.miss = KeyingFigures::Miss::split;
        if (!inside_letter && !r.elements[i].letter_after) f.miss = KeyingFigures::Miss::joined;
    }
    return letters.cut;
}

// Press to press, an element and the gap after it, where releases are not known. Inside a
// letter the gap is taken as one dot, so an interval there is its element's dots and one
// more. The intervals counted: those whose gap is below `cut` (all for 0).
double rhythm(const Run& r, double cut, const std::vector<double>& gaps_at_unit) {
    double sum = 0, count = 0;
    for (size_t i = 0; i + 1 < r.elements.size(); ++i) {
        if (cut > 0 && gaps_at_unit[i] >= cut) continue;
        const double interval =
            static_cast<double>(r.elements[i + 1].press_ns - r.elements[i].press_ns) / ns_ms;
        sum += interval;
        count += units(r.elements[i].dot) + 1;
    }
    return count == 0 ? 0 : sum / count;
}

// The lengths of the elements as they sounded: the engine's where it timed them, the
// user's holds where the user did. Their speed is the engine's dot, 0 where it timed none.
double keyed_lengths(const Run& r, KeyingFigures& f) {
    std::vector<double> per_unit;
    double dots = 0, n_dots = 0, dashes = 0, n_dashes = 0;
    for (const Element& e : r.elements) {
        const double ms = static_cast<double>(e.end_ns - e.start_ns) / ns_ms;
        if (!e.by_user) per_unit.push_back(ms / units(e.dot));
        (e.dot ? dots : dashes) += ms;
        (e.dot ? n_dots : n_dashes) += 1;
    }
    f.dot_ms = n_dots > 0 ? dots / n_dots : 0;
    f.dash_ms = n_dashes > 0 ? dashes / n_dashes : 0;
    const double unit = per_unit.empty() ? 0 : median(per_unit);
    f.wpm = unit > 0 ? 1200 / unit : 0;
    return unit;
}

}  // namespace

void KeyingMeter::pressed(uint64_t at_ns, KeyingKey key) {
    // The one key's second press inside its window makes the element the first one began.
    if (press_pending_ && key == KeyingKey::single && press_key_ == KeyingKey::single) return;
    press_pending_ = true;
    press_ns_ = at_ns;
    press_key_ = key;
}

void KeyingMeter::released(uint64_t at_ns, KeyingKey) {
    released_ = true;
    release_ns_ = at_ns;
    // A release after its element was keyed (an element of fixed length) tells how long the
    // key was held.
    if (!elements_.empty()) {
        Element& last = elements_.back();
        if (last.hold_ns == 0 && at_ns >= last.press_ns) last.hold_ns = at_ns - last.press_ns;
    }
}

void KeyingMeter::keyed(uint64_t start_ns, uint64_t end_ns, bool dot, bool by_user) {
    const uint64_t press = press_pending_ ? std::min(press_ns_, start_ns) : start_ns;
    const bool one_key = press_pending_ && press_key_ == KeyingKey::single && !by_user;
    Element e{press, start_ns, end_ns, 0, dot, by_user, one_key, false, false, 0};
    if (by_user && end_ns >= start_ns) e.hold_ns = end_ns - start_ns;
    press_pending_ = false;
    elements_.push_back(e);
    if (elements_.size() > WINDOW) {
        elements_.pop_front();
        trimmed_ = true;
    }
}

void KeyingMeter::decoded(uint64_t, uint8_t ch) {
    if (elements_.empty() || elements_.back().letter_after) return;
    elements_.back().letter_after = true;
    elements_.back().ch = ch;
}

void KeyingMeter::spaced(uint64_t) {
    if (!elements_.empty()) elements_.back().space_after = true;
}

void KeyingMeter::dropped() {
    elements_.clear();
    trimmed_ = false;
    press_pending_ = false;
    released_ = false;
}

KeyingFigures KeyingMeter::figures() const {
    KeyingFigures f;
    const size_t n_all = elements_.size();
    // The run since the last pause.
    size_t first = 0;
    if (n_all >= 3) {
        std::vector<double> intervals;
        for (size_t i = 1; i < n_all; ++i) {
            intervals.push_back(
                static_cast<double>(elements_[i].press_ns - elements_[i - 1].press_ns));
        }
        const double usual = median(intervals);
        for (size_t i = 1; i < n_all; ++i) {
            if (intervals[i - 1] > pause_intervals * usual) first = i;
        }
    }
    Run r;
    r.elements.assign(elements_.begin() + static_cast<std::ptrdiff_t>(first), elements_.end());
    r.whole_first = first > 0 || !trimmed_;
    const size_t n = r.elements.size();
    f.elements = static_cast<int>(n);
    for (const Element& e : r.elements) {
        if (e.letter_after)
            f.letters += e.ch >= 0x20 && e.ch < 0x7F ? static_cast<char>(e.ch) : '?';
        if (e.space_after) f.letters += ' ';
    }
    if (n < 2) return f;

    f.held = std::all_of(r.elements.begin(), r.elements.end(),
                         [](const Element& e) { return e.by_user; });
    if (f.held) {
        // The user's dots and dashes by their own holds, where those part in two: the engine
        // tells them apart at the speed in force, which may not be the user's.
        std::vector<double> holds;
        for (const Element& e : r.elements) holds.push_back(static_cast<double>(e.hold_ns) / ns_ms);
        const Parting kinds = part(holds, 1.0);
        if (kinds.apart) {
            for (size_t i = 0; i < n; ++i) r.elements[i].dot = holds[i] < kinds.cut;
        }
        double sum = 0, count = 0, dots = 0, n_dots = 0, dashes = 0, n_dashes = 0;
        for (const Element& e : r.elements) {
            const double ms = static_cast<double>(e.hold_ns) / ns_ms;
            sum += ms;
            count += units(e.dot);
            (e.dot ? dots : dashes) += ms;
            (e.dot ? n_dots : n_dashes) += 1;
        }
        f.dot_ms = n_dots > 0 ? dots / n_dots : 0;
        f.dash_ms = n_dashes > 0 ? dashes / n_dashes : 0;
        if (sum > 0) judge(r, sum / count, f);
        return f;
    }
    KeyingFigures lengths;
    const double keyed_unit = keyed_lengths(r, lengths);
    const auto keyed_figures = [&] {
        f.wpm = lengths.wpm;
        f.dot_ms = lengths.dot_ms;
        f.dash_ms = lengths.dash_ms;
    };
    if (released_) {
        // The paddles were held and let go: the engine timed the elements from them, so the
        // speed is its own and the user's rhythm is in the gaps alone.
        f.keyed = true;
        if (keyed_unit > 0) judge(r, keyed_unit, f);
        keyed_figures();
        return f;
    }
    // Presses alone: each starts an element the engine times, so what the user times is
    // when they come. The speed to suggest comes from the intervals inside letters, which
    // the gaps tell; a first guess takes the median of all intervals as inside ones.
    std::vector<double> per_unit;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double interval =
            static_cast<double>(r.elements[i + 1].press_ns - r.elements[i].press_ns) / ns_ms;
        per_unit.push_back(interval / (units(r.elements[i].dot) + 1));
    }
    double unit = median(per_unit);
    bool found = false;
    for (int pass = 0; pass < 3 && unit > 0; ++pass) {
        KeyingFigures tried = f;
        double cut = judge(r, unit, tried);
        const std::vector<double> gaps = gaps_at(r, dot_ms_at(wpm_for(unit)));
        if (cut > 0 || !found) f = tried;
        if (cut > 0) {
            found = true;
        } else {
            // No suggestion yet: the unit again from where the gaps part best.
            const Parting p = part(gaps, unit / 10);
            if (!p.apart) break;
            cut = p.cut;
        }
        // The unit again from the intervals the cut tells are inside letters.
        const double inside = rhythm(r, cut, gaps);
        if (inside <= 0 || std::fabs(inside - unit) < 0.5) break;
        unit = inside;
    }
    keyed_figures();
    return f;
}

}  // namespace enginehost
