// What the engine keeps of its calls and of the sounds it made, for traces and tests.
#pragma once

#include <cstdint>
#include <vector>

namespace enginehost {

// A run of identical calls is one record with its count.
struct CallRecord {
    uint16_t code;
    uint16_t a;
    uint16_t b;
    uint16_t c;
    uint32_t answer;
    uint64_t count = 1;
};

// The same operation with the same words and answer: one more of a run.
inline bool same_call(const CallRecord& a, const CallRecord& b) {
    return a.code == b.code && a.a == b.a && a.b == b.b && a.c == b.c && a.answer == b.answer;
}

struct SoundRecord {
    enum class Kind { open, close, play, flush, keyed };
    Kind kind;
    uint8_t code;  // the MorseCode played, or the keyed element (3 dot, 2 dash); else 0
    uint16_t tone_hz;
    uint16_t wpm;
    uint64_t at_ns;  // model time
};

// What the engine sounded, kept only when asked for (tests): a long run would only grow it.
struct SoundLog {
    bool on = false;
    std::vector<SoundRecord> records;

    void add(const SoundRecord& record) {
        if (on) records.push_back(record);
    }
};

}  // namespace enginehost
