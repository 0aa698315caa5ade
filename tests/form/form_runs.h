// Whole runs of the program through the headless runner, and what the tests read off them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/headless_run.h"

namespace form_runs {

using support::HeadlessRun;
using support::Screen;

// Rows and columns of the items, as the form shows them.
constexpr int ITEM_ROWS[17] = {4, 5, 6, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 20, 21, 20, 21};
constexpr int ACTION_COLS[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14, 14, 36, 36};
constexpr int LABEL_COL = 14;
constexpr uint8_t COLOUR_SELECT = 0x4F;

struct Run {
    std::vector<std::string> arguments;
    HeadlessRun result;
    Screen screen;

    std::string trace() const { return support::steady_trace(dump("trace")); }
    std::string dump(const std::string& name) const {
        const auto found = result.dumps.find(name);
        return found == result.dumps.end() ? "" : found->second;
    }
    bool ended() const { return dump("state") == "ended 0\n"; }
    // A line of the trace that starts with `call` (e.g. "ENG_SET_WPM 0014").
    bool sent(const std::string& call) const {
        const std::vector<std::string> lines = support::trace_lines(dump("trace"));
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(call, 0) == 0; });
    }
    std::string what() const { return support::command_line(arguments); }
};

// Runs the program with the keys, extra runner options first; every dump is taken.
inline Run run_form(const std::string& keys, std::vector<std::string> options = {},
                    const std::string& dumps = "screen,attrs,cursor,state,trace") {
    Run run;
    run.arguments = std::move(options);
    run.arguments.insert(run.arguments.end(), {"--keys", keys, "--dump", dumps});
    run.result = support::run_headless(run.arguments);
    EXPECT_EQ(run.result.status, 0) << run.what() << '\n' << run.result.err;
    run.screen = Screen(run.result);
    return run;
}

// The item drawn in the selected look of the colour scheme; -1 unless exactly one is.
// `scrolled` lines: the form stands that much higher (after "Quit, don't save").
inline int selected_item(const Screen& screen, int scrolled = 0) {
    int found = -1;
    for (int i = 0; i < 17; ++i) {
        const int col = ACTION_COLS[i] != 0 ? ACTION_COLS[i] : LABEL_COL;
        if (screen.attr(col, ITEM_ROWS[i] - scrolled) != COLOUR_SELECT) continue;
        if (found != -1) return -1;
        found = i;
    }
    return found;
}

// The value text of a non-action item as shown, without its leading blanks.
inline std::string shown_value(const Screen& screen, int i) {
    const std::string text = screen.text(ITEM_ROWS[i], i == 9 ? 36 : 43, 53);
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first);
}

}  // namespace form_runs
