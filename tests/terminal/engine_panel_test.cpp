// The engine panel's words for what the engine holds, and its lines, which never run past
// the room they are given.
#include "terminal/engine_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint64_t MS = 1'000'000;

size_t characters(const std::string& s) {
    size_t n = 0;
    for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

std::string value_of(const std::vector<std::vector<terminal::PanelItem>>& rows,
                     const std::string& label) {
    for (const auto& row : rows) {
        for (const auto& item : row) {
            if (item.label == label) return item.value;
        }
    }
    return "(none)";
}

TEST(EnginePanel, WordsForWhatTheEngineHolds) {
    struct Case {
        const char* name;
        void (*set)(simengine::Settings&, simengine::KeyingView&, simengine::SaveOutcome&,
                    terminal::PanelInput&);
        const char* label;
        std::string value;
    };
    const Case cases[] = {
        {"two keys on the keyboard", [](auto&, auto&, auto&, auto&) {}, "Keys",
         "2 on KBD, dot ; dash '"},
        {"one switch of either side on GAME",
         [](simengine::Settings& s, auto&, auto&, auto&) {
             s.key_count = 1;
             s.key_interface = 1;
         },
         "Keys", "1 on GAME, Left,Right"},
        {"half dots",
         [](simengine::Settings& s, auto&, auto&, auto&) { s.letter_timeout_half_dots = 7; },
         "Letter", "3.5 dots"},
        {"no feedback yet", [](auto&, auto&, auto&, auto&) {}, "Last", "none yet"},
        {"the error tone",
         [](auto&, auto&, auto&, terminal::PanelInput& in) {
             in.feedback_count = 2;
             in.last_feedback = 115;
         },
         "Last", "error tone"},
        {"a refused save",
         [](auto&, auto&, simengine::SaveOutcome& save, auto&) {
             save.count = 1;
             save.reason = "cannot create folder /x: Permission denied";
         },
         "Save", "not saved: cannot create folder /x: Permission denied"},
        {"elements as they arrive",
         [](auto&, simengine::KeyingView& k, auto&, auto&) { k.element = 0b1101; }, "Keying",
         "\u00B7-\u00B7"},
        {"the letter timeout half run out",
         [](auto&, simengine::KeyingView& k, auto&, terminal::PanelInput& in) {
             k.letter_open = true;
             k.letter_span_ns = 300 * MS;
             k.letter_due_ns = 1150 * MS;
             in.now_ns = 1000 * MS;
         },
         "letter", "\u2588\u2588\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simengine::Settings settings;
        simengine::KeyingView keying;
        simengine::SaveOutcome save;
        terminal::PanelInput in;
        c.set(settings, keying, save, in);
        in.settings = &settings;
        in.keying = keying;
        in.save = &save;
        EXPECT_EQ(value_of(terminal::panel_rows(in), c.label), c.value);
    }
}

TEST(EnginePanel, LinesStayInsideTheirWidth) {
    simengine::Settings settings;
    simengine::SaveOutcome save;
    save.count = 1;
    save.reason = "cannot rename /a/very/long/path/without/any/blank/in/it/engine.cfg.tmp";
    terminal::PanelInput in;
    in.settings = &settings;
    in.save = &save;
    in.sound = "no sound device: ALSA: Couldn't open audio device";
    const auto rows = terminal::panel_rows(in);
    for (const int width : {26, 39, 80}) {
        for (const bool beside : {true, false}) {
            SCOPED_TRACE(std::to_string(width) + (beside ? " beside" : " below"));
            const auto lines = terminal::panel_lines(rows, width, beside);
            ASSERT_FALSE(lines.empty());
            std::string all;
            for (const std::string& line : lines) {
                EXPECT_LE(characters(line), static_cast<size_t>(width)) << line;
                all += line;
            }
            // Beside the screen a long value wraps rather than being cut.
            if (beside) {
                std::erase(all, ' ');
                EXPECT_NE(all.find("notsaved:cannotrename/a/very/long/path/without/any/blank/in/"
                                   "it/engine.cfg.tmp"),
                          std::string::npos)
                    << all;
            }
        }
    }
}

}  // namespace
