// The engine panel: the simulated engine as it stands, in the room a terminal larger than
// 80x25 has beside or below the PC's screen. Drawn from the engine's own state, never into
// the PC's video memory. It also keeps the sound device up and, where no sound plays,
// flashes the terminal for the error tone, so a refusal is seen when it cannot be heard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simengine/engine_view.h"
#include "simengine/settings.h"
#include "terminal/companion.h"

namespace simengine {
class SimEngine;
}

namespace terminal {

class EngineSound;
class GamePort;

// The room the panel needs: 26 columns right of the 80x25 screen, or 6 rows below it.
constexpr int PANEL_MIN_COLUMNS = 26;
constexpr int PANEL_MIN_ROWS = 6;

struct PanelItem {
    std::string label;  // empty: a heading
    std::string value;
};

struct PanelInput {
    const simengine::Settings* settings;
    simengine::KeyingView keying;
    uint32_t feedback_count = 0;
    uint8_t last_feedback = 0;
    const simengine::SaveOutcome* save;
    std::string sound;  // the device, or "no sound device: REASON"
    std::string game;   // the joystick, or why there is none
    uint64_t now_ns = 0;
};

// The panel's content in rows of items: one row each when it stands below the screen.
std::vector<std::vector<PanelItem>> panel_rows(const PanelInput& in);
// Lines of at most `width` characters (UTF-8): `beside` one item a line (long values
// wrapped), else one row a line.
std::vector<std::string> panel_lines(const std::vector<std::vector<PanelItem>>& rows, int width,
                                     bool beside);

class EnginePanel : public Companion {
  public:
    // engine may be null (setup unlinked: no panel); sound and game likewise.
    EnginePanel(simengine::SimEngine* engine, EngineSound* sound, GamePort* game, bool shown);

    void poll(pcmodel::Pc& pc) override;
    bool wants_draw(const pcmodel::Pc& pc) override;
    bool draw(const pcmodel::Pc& pc, int term_rows, int term_cols, bool full) override;
    uint64_t next_deadline_ns() const override;
    int wake_fds(pollfd* out, int max) const override;

  private:
    std::vector<std::string> lines_for(const pcmodel::Pc& pc, int term_rows, int term_cols,
                                       int& row, int& col) const;

    simengine::SimEngine* engine_;
    EngineSound* sound_;
    GamePort* game_;
    bool shown_;
    uint32_t feedback_seen_ = 0;
    bool flash_pending_ = false;
    std::vector<std::string> drawn_;
    int drawn_rows_ = 0;
    int drawn_cols_ = 0;
    uint64_t last_look_ns_ = 0;
    bool look_pending_ = false;  // a look was put off: next_deadline_ns brings it
};

}  // namespace terminal
