// In-process pieces for the form's tests: an engine whose every answer the test sets, the
// start-up phases of the program up to the form loop, and a typist for whole runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "engine/gate.h"
#include "engine/operations.h"
#include "form/colors.h"
#include "form/drawing.h"
#include "form/form_items.h"
#include "form/settings_exchange.h"
#include "form/values.h"
#include "pcmodel/pc.h"
#include "screen/screen_state.h"

namespace form_test {

// An engine that answers each operation with a word the test chose (0 unless set) and, for
// the operations that fill a buffer, writes the bytes the test chose at the buffer's offset.
class TestEngine {
  public:
    static constexpr uint16_t SEGMENT = 0x0B00;
    static constexpr uint16_t ENTRY = 0x0040;

    std::map<uint16_t, uint32_t> answers{{ENG_ATTACH, 1}};
    std::map<uint16_t, std::vector<uint8_t>> writes;
    std::vector<machine::Registers> calls;  // as they came in: BX code, AX CX DX words

    void install(pcmodel::Pc& pc) {
        pc.memory().write8(SEGMENT, 0, 'R');
        pc.memory().write8(SEGMENT, 1, 'V');
        pc.memory().write8(SEGMENT, 2, 'T');
        pc.set_far_handler({SEGMENT, ENTRY}, [this, &pc](machine::Registers& r) {
            calls.push_back(r);
            const uint16_t code = r.bx;
            const auto written = writes.find(code);
            if (written != writes.end()) {
                for (size_t i = 0; i < written->second.size(); ++i) {
                    pc.memory().write8(pcmodel::DATA_SEGMENT, static_cast<uint16_t>(r.ax + i),
                                       written->second[i]);
                }
            }
            const auto answer = answers.find(code);
            const uint32_t word = answer != answers.end() ? answer->second : 0;
            r.ax = static_cast<uint16_t>(word);
            r.dx = static_cast<uint16_t>(word >> 16);
        });
    }

    std::vector<machine::Registers> calls_of(uint16_t code) const {
        std::vector<machine::Registers> out;
        for (const machine::Registers& r : calls) {
            if (r.bx == code) out.push_back(r);
        }
        return out;
    }

    // The codes of the calls, in order.
    std::vector<uint16_t> codes() const {
        std::vector<uint16_t> out;
        for (const machine::Registers& r : calls) out.push_back(r.bx);
        return out;
    }
};

inline std::vector<uint8_t> text_bytes(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

inline std::vector<uint8_t> word_bytes(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

// The start of the program entry up to the form loop, linked to `engine` when it is given:
// the form's tables are complete, the settings loaded and every value text built.
inline void open_form(pcmodel::Pc& pc, TestEngine* engine) {
    pc.activate();
    start_from_loaded_state();
    init_display();
    if (engine != nullptr) {
        engine->install(pc);
        engine_present = engine_attach(TestEngine::SEGMENT, TestEngine::ENTRY, 256);
    }
    choose_colors();
    layout_items();
    init_settings();
    begin_form_values();
}

// The program's own words, as a text for messages and comparisons.
inline std::string value_text(int16_t i) {
    return form_items[i].value_text;
}

// Cell (col, row) of the text screen in the video segment the program chose.
inline uint16_t cell(const pcmodel::Pc& pc, int col, int row) {
    return pc.memory().read16(screen.video_seg, static_cast<uint16_t>((row * 80 + col) * 2));
}

inline std::string row_text(const pcmodel::Pc& pc, int row, int from, int to) {
    std::string out;
    for (int col = from; col <= to; ++col) out += static_cast<char>(cell(pc, col, row) & 0xFF);
    return out;
}

// Types one key at a time once the program has waited for input a while, runs a check or a
// change between keys, and ends the run when the steps are used up.
class Typist : public pcmodel::Host {
  public:
    struct Step {
        uint16_t key;                          // 0: none
        std::function<void(pcmodel::Pc&)> at;  // runs before the key is typed
    };
    static constexpr uint64_t GAP_NS = 30'000'000;

    explicit Typist(std::vector<Step> steps) : steps_(std::move(steps)) {}

    void keyboard_idle(pcmodel::Pc& pc) override {
        if (!idle_) {
            idle_ = true;
            idle_since_ns_ = pc.now_ns();
        }
        if (pc.now_ns() - idle_since_ns_ < GAP_NS) return;
        if (next_ == steps_.size()) {
            pc.request_stop();
            return;
        }
        const Step& step = steps_[next_++];
        if (step.at) step.at(pc);
        if (step.key != 0) pc.push_key(step.key);
        idle_ = false;
    }

  private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool idle_ = false;
    uint64_t idle_since_ns_ = 0;
};

// Runs the whole program on pc with the typist, linked to `engine` when it is given.
inline pcmodel::RunResult run_program(pcmodel::Pc& pc, TestEngine* engine, Typist& typist) {
    if (engine != nullptr) {
        engine->install(pc);
        pc.set_arguments({"@ALAA:AAEA"});  // TestEngine::SEGMENT:ENTRY in the letters A..P
    }
    pc.set_host(&typist);
    return pc.run(program_entry);
}

}  // namespace form_test
