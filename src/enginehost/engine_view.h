// What a front end may show of the engine beside the PC's screen: the outcome of the last
// save and the state of the keying, as the engine holds them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace enginehost {

struct SaveOutcome {
    uint32_t count = 0;  // saves so far
    bool saved = false;
    std::string path;    // the settings file; empty when the engine keeps none
    std::string reason;  // why not, when not saved
    std::string note;    // what else the save did: a file that could not be read kept aside
    std::time_t at = 0;  // wall clock
};

struct KeyingView {
    uint8_t element = 0;  // the live element byte
    bool letter_open = false;
    bool held = false;  // a game-port switch is down
    uint64_t letter_due_ns = 0;
    uint64_t letter_span_ns = 0;  // the letter timeout
    bool space_armed = false;
    uint64_t space_due_ns = 0;
    uint64_t space_span_ns = 0;  // the Auto-SPACE timeout
    std::string recent;          // characters typed last, oldest first
};

}  // namespace enginehost
