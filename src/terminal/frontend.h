// The PC model's screen and keyboard on a real terminal, through curses. It lends the PC its
// hooks: each keyboard poll and each passing millisecond may bring keys in and a frame out.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "pcmodel/pc.h"
#include "terminal/cell_style.h"
#include "terminal/companion.h"
#include "terminal/frame_writer.h"
#include "terminal/key_decoder.h"
#include "terminal/keyboard_protocol.h"
#include "terminal/stderr_capture.h"
#include "terminal/terminal_title.h"
#include "terminal/type_ahead.h"

struct screen;  // curses' SCREEN

namespace terminal {

struct TerminalSetup {
    int in_fd = 0;
    int out_fd = 1;
    std::string term;  // empty: $TERM
};

class Frontend : public pcmodel::Host {
  public:
    Frontend() = default;
    ~Frontend() override;
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Takes over the terminal: raw input, the alternate screen where there is one.
    bool open(const TerminalSetup& setup, std::string& error);

    void keyboard_idle(pcmodel::Pc& pc) override;
    void time_passed(pcmodel::Pc& pc) override;

    // The program has ended: gives the terminal back and leaves the program's last screen on
    // it, in colour, with the cursor on the line below it.
    void finish(const pcmodel::Pc& pc);
    // Gives the terminal back as it was found.
    void restore();

    ColorDepth depth() const { return depth_; }
    // Where standard error goes back to when the screen is left; -1 while it was not taken.
    int terminal_stderr() const { return errors_.original_fd(); }
    // What runs beside the PC's screen (not owned); null for nothing.
    void set_companion(Companion* companion) { companion_ = companion; }

  private:
    static constexpr int text_rows = 25;
    static constexpr int max_columns = 80;

    void draw_frame(pcmodel::Pc& pc);
    bool follow_size();
    void show_size_message(int needed_cols);
    void apply_cursor(CursorLook look);
    bool wait_for_input(int timeout_ms);
    int idle_timeout_ms(const pcmodel::Pc& pc) const;
    void type_keys(pcmodel::Pc& pc);
    void check_end_signal();
    // Stopped (SIGTSTP): the terminal given back meanwhile, and taken again after.
    void stop();
    [[noreturn]] void end(int status);
    std::string screen_left_behind(const pcmodel::Pc& pc) const;
    // Bytes to the terminal, waiting while it reads none; an end signal ends the wait and
    // the program, and once it ends no write waits.
    void write_out(const std::string& bytes);
    // What a process that dies of a signal still gives the terminal: all that restore()
    // would, as raw bytes and the mode before.
    void update_last_words();

    TerminalSetup setup_;
    Companion* companion_ = nullptr;
    screen* screen_ = nullptr;
    std::FILE* out_file_ = nullptr;
    std::FILE* in_file_ = nullptr;
    bool open_ = false;
    termios found_mode_{};  // the terminal's mode as it was found
    bool have_found_mode_ = false;
    bool alternate_screen_ = false;
    const char* cursor_style_ = nullptr;  // DECSCUSR, where the terminal has it
    const char* cursor_style_reset_ = nullptr;
    std::string pending_output_;  // what curses cannot send, sent after its frame
    FrameWriter writer_;          // the PC's cells go out through it, not through curses
    FrameWriter::Capabilities writer_caps_;
    StderrCapture errors_;  // descriptor 2 while the screen is ours
    TerminalTitle title_;
    std::string shown_title_;
    // curses is about to write: the terminal goes back to the normal video it assumes.
    void before_curses();

    ColorDepth depth_ = ColorDepth::none;
    bool full_pairs_ = false;      // more than 128 colour pairs: the terminal's own default colours
    bool companion_grey_ = false;  // the panel grey on black, as curses' own text
    const CellStyle grey_ = colour_style(0x07, ColorDepth::sixteen);
    const CellStyle* companion_style() const { return companion_grey_ ? &grey_ : nullptr; }

    KeyDecoder decoder_;
    TypeAhead type_ahead_;
    KeyboardProtocol keyboard_;
    void take_answers();
    uint64_t held_since_ms_ = 0;
    bool holding_ = false;

    int term_rows_ = 0;
    int term_cols_ = 0;
    bool too_small_ = false;
    bool ending_ = false;  // the terminal is being given back on the way out
    bool full_redraw_ = true;
    uint8_t shown_mode_ = 0xFF;
    int shown_columns_ = 0;
    uint16_t shadow_[text_rows][max_columns] = {};
    CursorLook shown_look_ = CursorLook::underline;
    int shown_cursor_row_ = -1;
    int shown_cursor_col_ = -1;
    bool cursor_known_ = false;
    uint64_t bells_seen_ = 0;
    uint64_t seen_video_writes_ = UINT64_MAX;  // the video memory is looked at when it moves
    uint64_t writes_last_millisecond_ = 0;
    uint8_t seen_page_[text_rows * max_columns * 2] = {};
    uint16_t seen_position_ = 0;
    uint16_t seen_shape_ = 0;
    uint64_t last_size_check_ms_ = 0;

    uint64_t last_frame_ms_ = 0;
    uint64_t last_errors_take_ms_ = 0;
    uint64_t last_input_ms_ = 0;
};

}  // namespace terminal
