// A scripted keying engine and a typist, for running the whole program in process on the PC
// model: the engine answers what setup relies on from fields a test sets and records every
// call; the typist types keys and sets the live element byte once the program has waited a
// while, and lets the test look at the screen each time before it goes on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "engine/operations.h"
#include "headless/runner.h"
#include "pcmodel/keyboard_layout.h"
#include "pcmodel/pc.h"
#include "platform/bios_data.h"

namespace support {

struct EngineCall {
    uint16_t code;
    uint16_t a, b, c;
    uint32_t answer;
    uint64_t at_ns;
};

using KeyMapWords = std::array<uint16_t, 6>;

class ScriptedEngine {
  public:
    static constexpr uint16_t SEGMENT = 0x0A00;
    static constexpr uint16_t ENTRY = 0x0010;
    static constexpr machine::FarAddress ELEMENT{SEGMENT, 0x0200};

    // What setup reads when it loads the settings.
    uint16_t attach_answer = 1;
    uint8_t interface = 0;
    uint8_t key_count = 2;
    uint8_t pacing = 1;
    KeyMapWords key_map{0x0036, 0x0027, 0x0028, 0x0030, 0x0010, 0x0020};

    // Answers of ENG_CAPTURE_KEY in turn; 0 (nothing caught) once they are used up.
    std::deque<uint16_t> captures;
    // Runs after each capture answer, e.g. to let the caught key reach the BIOS buffer too.
    std::function<void(pcmodel::Pc&, uint16_t answer)> on_capture;
    // ENG_KEY_TO_CODE's answer (DX:AX) for a key word.
    std::function<uint32_t(uint16_t key)> key_to_code = [](uint16_t) { return 0u; };

    std::vector<EngineCall> calls;
    std::vector<KeyMapWords> key_maps_set;  // the KeyMap as each ENG_SET_KEYMAP found it

    void install(pcmodel::Pc& pc) {
        pc.memory().write8(SEGMENT, 0, 'R');
        pc.memory().write8(SEGMENT, 1, 'V');
        pc.memory().write8(SEGMENT, 2, 'T');
        pc.set_far_handler({SEGMENT, ENTRY}, [this, &pc](machine::Registers& r) { answer(pc, r); });
    }

    // @SSSS:OOOO in the letters A..P.
    static std::string argument() {
        std::string out = "@";
        for (uint16_t word : {SEGMENT, ENTRY}) {
            for (int shift = 12; shift >= 0; shift -= 4)
                out += static_cast<char>('A' + (word >> shift & 0xF));
            if (word == SEGMENT) out += ':';
        }
        return out;
    }

    // The calls with this code, in order.
    std::vector<EngineCall> calls_of(uint16_t code) const {
        std::vector<EngineCall> out;
        for (const EngineCall& call : calls) {
            if (call.code == code) out.push_back(call);
        }
        return out;
    }

  private:
    void answer(pcmodel::Pc& pc, machine::Registers& r) {
        const EngineCall in{r.bx, r.ax, r.cx, r.dx, 0, pc.now_ns()};
        pcmodel::Memory& m = pc.memory();
        uint32_t result = 0;
        switch (in.code) {
            case ENG_ATTACH:
                result = attach_answer;
                break;
            case ENG_VERSION:
                result = 90 << 8;
                break;
            case ENG_GET_SWITCHES:
                m.write8(pcmodel::DATA_SEGMENT, in.a, interface);
                m.write8(pcmodel::DATA_SEGMENT, static_cast<uint16_t>(in.a + 1), key_count);
                m.write8(pcmodel::DATA_SEGMENT, static_cast<uint16_t>(in.a + 2), pacing);
                break;
            case ENG_GET_KEYMAP:
                for (uint16_t k = 0; k < 6; ++k) {
                    m.write16(pcmodel::DATA_SEGMENT, static_cast<uint16_t>(in.a + 2 * k),
                              key_map[k]);
                }
                break;
            case ENG_SET_KEYMAP: {
                KeyMapWords words{};
                for (uint16_t k = 0; k < 6; ++k) {
                    words[k] = m.read16(pcmodel::DATA_SEGMENT, static_cast<uint16_t>(in.a + 2 * k));
                }
                key_maps_set.push_back(words);
                break;
            }
            case ENG_CAPTURE_KEY:
                if (!captures.empty()) {
                    result = captures.front();
                    captures.pop_front();
                }
                break;
            case ENG_GET_ELEMENT_PTR:
                result = uint32_t{ELEMENT.segment} << 16 | ELEMENT.offset;
                break;
            case ENG_KEY_TO_CODE:
                result = key_to_code(in.a);
                break;
            case ENG_GET_WPM:
                result = 12;
                break;
            case ENG_GET_TONE:
                result = 250;
                break;
            case ENG_GET_LETTER_TIMEOUT:
                result = 6;
                break;
            case ENG_GET_SPACE_TIMEOUT:
                result = 12;
                break;
            case ENG_GET_HELP:
                result = 1;
                break;
            case ENG_GET_MACRO_LIMIT:
                result = 256;
                break;
            default:
                break;
        }
        r.ax = static_cast<uint16_t>(result);
        r.dx = static_cast<uint16_t>(result >> 16);
        EngineCall recorded = in;
        recorded.answer = result;
        calls.push_back(recorded);
        if (in.code == ENG_CAPTURE_KEY && on_capture) on_capture(pc, static_cast<uint16_t>(result));
    }
};

// One thing the typist does: type keys (all at once), or set the live element byte.
struct Step {
    std::vector<uint16_t> keys;
    int element = -1;
};

inline Step key(uint16_t word) {
    return {{word}, -1};
}
inline Step keys_at_once(std::vector<uint16_t> words) {
    return {std::move(words), -1};
}
inline Step element(uint8_t code) {
    return {{}, code};
}
// One step per character, typed as a US keyboard gives it.
inline std::vector<Step> text(const std::string& characters) {
    std::vector<Step> out;
    for (char ch : characters)
        out.push_back(key(pcmodel::key_word_for_char(static_cast<uint8_t>(ch))));
    return out;
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline std::vector<Step> operator+(std::vector<Step> a, const Step& b) {
    a.push_back(b);
    return a;
}

// Takes the next step once the program has polled an empty keyboard for SETTLE_NS without a
// break, so that no key is typed into a flush; ends the run after the last step.
class Typist : public pcmodel::Host {
  public:
    static constexpr uint64_t SETTLE_NS = 30'000'000;
    static constexpr uint64_t POLL_BREAK_NS = 1'000'000;  // longer between polls: not waiting

    explicit Typist(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // Called each time the program waits with step `next` due (steps().size() at the end).
    std::function<void(pcmodel::Pc&, size_t next)> on_settled;

    void keyboard_idle(pcmodel::Pc& pc) override {
        const uint64_t now = pc.now_ns();
        if (!waiting_ || now - last_poll_ns_ > POLL_BREAK_NS) {
            waiting_ = true;
            waiting_since_ns_ = now;
        }
        last_poll_ns_ = now;
        if (now - waiting_since_ns_ < SETTLE_NS) return;
        waiting_ = false;
        if (on_settled) on_settled(pc, next_);
        if (next_ == steps_.size()) {
            pc.request_stop();
            return;
        }
        const Step& step = steps_[next_++];
        for (uint16_t word : step.keys) pc.push_key(word);
        if (step.element >= 0) {
            pc.memory().write8(ScriptedEngine::ELEMENT.segment, ScriptedEngine::ELEMENT.offset,
                               static_cast<uint8_t>(step.element));
        }
    }

    const std::vector<Step>& steps() const { return steps_; }

  private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool waiting_ = false;
    uint64_t waiting_since_ns_ = 0;
    uint64_t last_poll_ns_ = 0;
};

// Runs the whole program with the engine (or unlinked when it is null) and the steps.
inline pcmodel::RunResult run_program(pcmodel::Pc& pc, ScriptedEngine* engine, Typist& typist) {
    if (engine != nullptr) {
        engine->install(pc);
        pc.set_arguments({ScriptedEngine::argument()});
    }
    pc.set_host(&typist);
    return pc.run(program_entry);
}

// The screen of a colour adapter in text mode 3.
constexpr uint16_t TEXT_SEGMENT = 0xB800;

inline uint16_t cell_at(const pcmodel::Pc& pc, int col, int row) {
    return pc.memory().read16(TEXT_SEGMENT, static_cast<uint16_t>((row * 80 + col) * 2));
}

// Characters of columns from..to of a row, as CP437 bytes.
inline std::string row_text(const pcmodel::Pc& pc, int row, int from, int to) {
    std::string out;
    for (int col = from; col <= to; ++col) out += static_cast<char>(cell_at(pc, col, row) & 0xFF);
    return out;
}

// Attributes of columns from..to of a row, one letter each by role.
struct AttrLetter {
    uint8_t attr;
    char letter;
};
inline std::string row_attrs(const pcmodel::Pc& pc, int row, int from, int to,
                             std::initializer_list<AttrLetter> letters) {
    std::string out;
    for (int col = from; col <= to; ++col) {
        const auto attr = static_cast<uint8_t>(cell_at(pc, col, row) >> 8);
        char shown = '?';
        for (const AttrLetter& l : letters) {
            if (l.attr == attr) shown = l.letter;
        }
        out += shown;
    }
    return out;
}

inline uint16_t bios_cursor(const pcmodel::Pc& pc) {
    return pc.memory().read16(bios_data::segment, bios_data::cursor_position_page0);
}
inline uint16_t bios_cursor_shape(const pcmodel::Pc& pc) {
    return pc.memory().read16(bios_data::segment, bios_data::cursor_shape);
}

// Bytes shown readably in a failure message: CP437 249 as '.', others above 126 as \xHH.
inline std::string readable(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == 249) {
            out += '.';
        } else if (b >= 32 && b < 127) {
            out += ch;
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    }
    return out;
}

// The headless runner with the simulated engine: its screen (UTF-8 lines), trace and settings.
struct InProcessRun {
    int status;
    std::vector<std::string> screen;
    std::string trace;
    std::string settings;
};

inline InProcessRun run_in_process(std::vector<std::pair<std::string, std::string>> engine_settings,
                                   const std::string& keys) {
    headless::Options options;
    options.engine = true;
    options.engine_settings = std::move(engine_settings);
    options.keys = keys;
    options.dumps = {"screen", "trace", "settings"};
    std::ostringstream out, err;
    InProcessRun run{headless::run(options, out, err), {}, {}, {}};
    std::istringstream in(out.str());
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            section = line.substr(3);
        } else if (section == "screen") {
            run.screen.push_back(line);
        } else if (section == "trace") {
            run.trace += line + '\n';
        } else if (section == "settings") {
            run.settings += line + '\n';
        }
    }
    return run;
}

}  // namespace support
