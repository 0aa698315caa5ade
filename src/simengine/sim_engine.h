// The simulated keying engine: a resident program of our own in the PC model's memory that
// stands in for the real engine. It answers every operation setup calls through the engine
// gate and keeps real settings, which it can save to a settings file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pcmodel/pc.h"

namespace simengine {

struct CallRecord {
    uint16_t code;
    uint16_t a;
    uint16_t b;
    uint16_t c;
    uint32_t answer;
};

class SimEngine {
public:
    explicit SimEngine(pcmodel::Pc& pc);
    ~SimEngine();
    SimEngine(const SimEngine&) = delete;
    SimEngine& operator=(const SimEngine&) = delete;

    // Presets one setting or answer by name (keys, interface, wpm, ... see the README);
    // false with a message for an unknown name or a bad value.
    bool preset(std::string_view name, std::string_view value, std::string& error);
    // The settings file: read now (a missing file means defaults) and written by ENG_SAVE.
    // False with a message naming the file and line when it cannot be read; the file is
    // then never overwritten.
    bool use_state_file(const std::string& path, std::string& error);
    // Goes resident: "RVT" at offset 0 of its segment and its entry registered behind it.
    void install();
    // Its entry address as the engine passes it to setup: @SSSS:OOOO in the letters A..P.
    std::string argument() const;

    std::string settings_text() const;  // one "name = value" a line
    const std::vector<CallRecord>& calls() const;
    // The live element byte (a MorseCode) as the script sets it.
    void set_element(uint8_t code);
    // The answer of the pending or next ENG_CAPTURE_KEY.
    void deliver_capture(uint16_t answer);
    bool capturing() const;

private:
    struct State;
    State* state_;
};

}  // namespace simengine
