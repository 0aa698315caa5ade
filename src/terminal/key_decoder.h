// Terminal input to BIOS key words: the byte sequences terminals send for keys, decoded into
// the scan code and character a PC keyboard (US layout) gives for the same key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

class KeyDecoder {
  public:
    void feed(std::string_view bytes) { pending_.append(bytes); }

    enum class Result { key, none, held };
    // Takes the next key from the bytes fed. `held`: the bytes so far may be the start of a
    // longer sequence (a lone Esc, a cut escape sequence); with `settle` they are decided as
    // they stand, because no more bytes are coming soon. Bytes that make no key are dropped.
    Result next(uint16_t& key_word, bool settle = false);
    bool holding() const { return !pending_.empty(); }

  private:
    std::string pending_;
};

}  // namespace terminal
