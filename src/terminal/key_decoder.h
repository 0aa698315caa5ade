// Terminal input to BIOS key words: the byte sequences terminals send for keys, decoded into
// the scan code and character a PC keyboard (US layout) gives for the same key. Terminals
// that speak the progressive keyboard protocol also report repeats and releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// Terminals have no Break key; Ctrl-\ is their quit key, the nearest thing to Ctrl-Break.
constexpr char ctrl_break_byte = 0x1C;
constexpr const char* ctrl_break_name = "Ctrl-\\";

struct KeySequence {
    std::string_view bytes;
    uint16_t key_word;
};

// Every sequence that is not simply a character of the US layout, a Ctrl+letter or an
// Alt+character (Esc before it).
std::span<const KeySequence> key_sequences();

// Legacy input knows presses only; a repeat is a press the terminal made while the key was
// held.
enum class KeyEvent : uint8_t { press, repeat, release };

struct DecodedKey {
    // A release carries the word of its key without modifiers, as a PC's break code names the
    // key alone: a Shift pressed during a hold still lets the held key go.
    uint16_t key_word = 0;
    KeyEvent event = KeyEvent::press;
    uint64_t stamp_ns = 0;  // of the read that brought the key's last byte
};

// What the terminal says of itself when asked, taken out of the keys.
struct TerminalAnswer {
    enum class Kind : uint8_t {
        keyboard_flags,     // CSI ? flags u: the progressive keyboard protocol is there
        device_attributes,  // CSI ? ... c (DA1): every terminal gives it
    };
    Kind kind;
    uint64_t stamp_ns;
    uint32_t flags = 0;  // keyboard_flags: the flags in force
};

class KeyDecoder {
  public:
    // `stamp_ns`: when the read brought the bytes.
    void feed(std::string_view bytes, uint64_t stamp_ns = 0);

    enum class Result { key, none, held };
    // Takes the next key from the bytes fed. `held`: the bytes so far may be the start of a
    // longer sequence (a lone Esc, a cut escape sequence); with `settle` they are decided as
    // they stand, because no more bytes are coming soon. Bytes that make no key are dropped;
    // answers to queries are kept for take_answer().
    Result next(DecodedKey& key, bool settle = false);
    bool holding() const { return !pending_.empty(); }

    // The oldest answer found by next() and not yet taken.
    bool take_answer(TerminalAnswer& answer);

  private:
    // Bytes [previous run's end, end) of pending_ came in one read.
    struct Run {
        size_t end;
        uint64_t stamp_ns;
    };
    uint64_t consume(size_t used);

    std::string pending_;
    std::vector<Run> runs_;
    std::vector<TerminalAnswer> answers_;
};

}  // namespace terminal
