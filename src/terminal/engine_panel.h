// The engine panel: the engine as it stands, in the room a terminal larger than 80x25 has
// beside or below the PC's screen. Drawn from the engine's view, asked over the link when the
// engine says it changed, never into the PC's video memory. It also takes in what the engine
// tells and, where no sound plays, flashes the terminal for the error tone, so a refusal is
// seen when it cannot be heard, and names the last save's outcome in the terminal's title,
// which is seen at any size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "enginehost/engine_view.h"
#include "enginehost/keying_meter.h"
#include "enginehost/settings.h"
#include "enginelink/client.h"
#include "enginelink/view.h"
#include "terminal/companion.h"

namespace terminal {

// The room the panel needs: 26 columns right of the 80x25 screen, or 6 rows below it.
constexpr int PANEL_MIN_COLUMNS = 26;
constexpr int PANEL_MIN_ROWS = 6;

struct PanelItem {
    std::string label;  // empty: a heading
    std::string value;
    int max_lines = 0;  // beside the screen, the lines the value may take; 0: all it needs
};

struct PanelInput {
    const enginehost::Settings* settings;
    enginehost::KeyingView keying;
    enginehost::KeyingFigures meter;  // how the user keys and what would fit
    uint32_t feedback_count = 0;
    uint8_t last_feedback = 0;
    const enginehost::SaveOutcome* save;
    std::string sound;     // the device, or "no sound device: REASON"
    std::string game;      // the joystick, or why there is none
    std::string lines;     // the serial or parallel device in use, or why not; empty: none
    std::string keyboard;  // the desktop's keyboard the engine keys from, or why not; empty: none
    std::string said;      // the last line a library wrote to standard error, if any
    std::string engine;    // the engine's process, or why it is gone; empty: not said
    uint64_t now_ns = 0;
    bool releases = false;      // the terminal reports key releases
    bool desktop_keys = false;  // the engine takes its keys from the desktop, releases and all
};

// Where the panel stands in the terminal: right of the screen after a blank column, or
// under it; a height of 0 when there is no room. Beside the screen it takes the rows under the
// screen too, the screen's 80 columns wide, for what does not fit beside.
struct PanelArea {
    bool beside = false;
    int row = 0;
    int col = 0;
    int width = 0;
    int height = 0;
    int under_rows = 0;  // beside: the rows under the screen, from row 25 at column 0

    bool operator==(const PanelArea&) const = default;
};
PanelArea panel_area(int term_rows, int term_cols);

// The panel's content in rows of items: one row each when it stands below the screen.
std::vector<std::vector<PanelItem>> panel_rows(const PanelInput& in);
// The keying meter's rows, last on the panel: speed and lengths, gaps, the settings that
// would fit, and a letter the settings in force split or joined.
std::vector<std::vector<PanelItem>> meter_rows(const enginehost::KeyingFigures& f);
// Exactly area.height lines of exactly area.width columns, then beside the screen
// area.under_rows lines of 80. Beside the screen one item a line, a long value wrapped over
// as many lines as it needs; the rows that do not fit beside go under the screen, from the
// first that does not on. Below the screen (and under it) a row's items side by side, an item
// that does not fit the rest of the line on the next, wrapped when it is wider than a line.
// What has no room is left out at the end. Every text goes through fit_text or wrap_text
// (terminal/text_fit.h), the panel's one rule for any text it shows: made safe to send, paths
// shortened in the middle, never wider than its room.
std::vector<std::string> panel_lines(const std::vector<std::vector<PanelItem>>& rows,
                                     const PanelArea& area);
// Sends the lines that differ from `drawn` (all of them when it is empty), each at its own
// place in the area (those past area.height under the screen). True when it sent any.
bool write_panel(FrameWriter& writer, const PanelArea& area, const std::vector<std::string>& lines,
                 const std::vector<std::string>& drawn, const CellStyle* style);
// The title after the last save: "TapiKEYER setup: saved 01:02:03", "…: not saved".
std::string title_for(const enginehost::SaveOutcome& save);

class EnginePanel : public Companion {
  public:
    // link may be null (setup unlinked: no panel). `engine` says how the engine came to be
    // linked (started now, or found running).
    EnginePanel(enginelink::EngineLink* link, bool shown, std::string engine = {});

    void poll(pcmodel::Pc& pc) override;
    bool wants_draw(const pcmodel::Pc& pc) override;
    bool draw(const pcmodel::Pc& pc, CompanionFrame& frame) override;
    uint64_t next_deadline_ns() const override;
    int wake_fds(pollfd* out, int max) const override;
    void library_message(const std::string& line) override {
        said_ = line;
        unlooked_ = true;
    }
    void releases_reported() override {
        releases_ = true;
        unlooked_ = true;
    }
    const std::string& title() const override { return title_; }

  private:
    std::vector<std::string> lines_for(const pcmodel::Pc& pc, const PanelArea& area) const;
    // The engine's view brought up to date when it may have changed, its moments on the PC
    // model's clock.
    void refresh(const pcmodel::Pc& pc);

    enginelink::EngineLink* link_;
    bool shown_;
    std::string engine_;
    enginelink::EngineView view_;
    bool have_view_ = false;
    uint32_t seen_generation_ = UINT32_MAX;
    bool releases_ = false;
    uint32_t feedback_seen_ = 0;
    bool flash_pending_ = false;
    std::vector<std::string> drawn_;
    PanelArea drawn_area_;
    std::string said_;
    std::string title_;
    uint32_t titled_saves_ = UINT32_MAX;
    uint64_t last_look_ns_ = 0;
    bool look_pending_ = false;  // a look was put off: next_deadline_ns brings it
    bool unlooked_ = false;      // what the panel shows changed since the last look
};

}  // namespace terminal
