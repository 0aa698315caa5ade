// The keying meter: how the user keys, measured over the last elements, and the speed and
// timeouts that would fit. The keyer reports what happens as it happens; the figures are
// worked out when asked for, from those reports alone.
//
// The keyer's calls, one line each at these points (model time, nanoseconds):
//   pressed(at, key)    a keying key or switch went down: the dot key, the dash key or the
//                       one key of one-key mode. Every press, before the keyer acts on it.
//   released(at, key)   that key or switch came up: from the game port's switches, and
//                       from the keyboard of a terminal that reports releases; nothing is
//                       called where releases are not known.
//   keyed(start, end, dot, by_user)
//                       the engine keyed an element, dot or dash as it will be decoded: it
//                       sounds from start to end, and its letter and Auto-SPACE timeouts run
//                       from end. Called once the element is decided, by_user when its end
//                       is the user's release (the one key held, the Bug's dash), else the
//                       engine timed it at its speed.
//   decoded(at, ch)     the letter timeout passed and the letter was decoded: ch is the
//                       character typed, 0 for a pattern that has none.
//   spaced(at)          an Auto-SPACE was typed.
//   dropped()           the letter being keyed was dropped, unfinished (the keyer's reset).
//
// The figures read the user's timing, not the engine's: where the engine timed an element
// its length is the engine's, and only what the user timed (holds, gaps, the moments of
// presses alone) measures the user.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace enginehost {

enum class KeyingKey : uint8_t { dot, dash, single };

struct KeyingFigures {
    enum class Advice : uint8_t { keep_keying, too_close, suggested };
    enum class Miss : uint8_t { none, split, joined };

    int elements = 0;    // measured: the last ones keyed since the last pause
    bool held = false;   // the user held each element: lengths from press to release
    bool keyed = false;  // else paddles held and let go: the engine's lengths, the user's gaps;
                         // neither: presses alone, the user's rhythm from press to press
    double wpm = 0;      // the speed keyed; 0 while unknown
    double dot_ms = 0;   // a dot's and a dash's length on average; 0: none seen
    double dash_ms = 0;
    double inside_ms = -1;   // the longest gap inside a letter; -1: none seen
    double between_ms = -1;  // the shortest gap between letters
    double words_ms = -1;    // the shortest gap between words
    Advice advice = Advice::keep_keying;
    uint16_t suggested_wpm = 0;  // with the two timeouts in half dots, as the engine holds them
    uint16_t letter_half_dots = 0;
    uint16_t space_half_dots = 0;
    // The latest gap the engine decoded the other way than the suggestion would: a letter
    // timeout that fired inside a letter, or letters that ran together.
    Miss miss = Miss::none;
    std::string letters;  // decoded from these elements, Auto-SPACEs as blanks
};

class KeyingMeter {
  public:
    static constexpr size_t WINDOW = 20;  // elements measured

    void pressed(uint64_t at_ns, KeyingKey key);
    void released(uint64_t at_ns, KeyingKey key);
    void keyed(uint64_t start_ns, uint64_t end_ns, bool dot, bool by_user);
    void decoded(uint64_t at_ns, uint8_t ch);
    void spaced(uint64_t at_ns);
    void dropped();

    KeyingFigures figures() const;

    struct Element {
        uint64_t press_ns;
        uint64_t start_ns;
        uint64_t end_ns;
        uint64_t hold_ns;  // 0: no release seen
        bool dot;
        bool by_user;       // ends at its release
        bool one_key;       // the one key without releases: its timeouts run from a dash's end
        bool letter_after;  // the engine decoded the letter before the next press
        bool space_after;   // and typed an Auto-SPACE
        uint8_t ch;         // what it decoded
    };
    const std::deque<Element>& elements() const { return elements_; }

  private:
    std::deque<Element> elements_;
    bool trimmed_ = false;  // the oldest were let go: the first may be part of a letter
    bool press_pending_ = false;
    uint64_t press_ns_ = 0;
    KeyingKey press_key_ = KeyingKey::dot;
    uint64_t release_ns_ = 0;
    bool released_ = false;
};

}  // namespace enginehost
