#include "terminal/frontend.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pcmodel/cp437.h"
#include "platform/bios_data.h"
#include "terminal/restore_bytes.h"
#include "terminal/signals.h"

namespace terminal {
namespace {

// A lone Esc is told from the start of an escape sequence by the silence after it.
constexpr int esc_settle_ms = 25;
constexpr int frame_interval_ms = 10;
constexpr int input_interval_ms = 2;
constexpr int max_companion_fds = 6;
constexpr int size_check_interval_ms = 250;

constexpr uint8_t mono_mode = 7;
constexpr uint8_t ctrl_c = 0x03;  // the character of a key word

// Key stamps: the PC model's real time runs on the same clock.
uint64_t steady_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t wall_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool usable(const char* cap) {
    return cap != nullptr && cap != reinterpret_cast<char*>(-1);
}

const char* capability(const char* name) {
    const char* cap = tigetstr(name);
    return usable(cap) ? cap : nullptr;
}

bool utf8_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

bool blank_cell(uint16_t cell) {
    const auto ch = static_cast<uint8_t>(cell);
    const auto attr = static_cast<uint8_t>(cell >> 8);
    return (ch == 0x00 || ch == 0x20 || ch == 0xFF) && (attr & 0x70) == 0 && (attr & 0x80) == 0;
}

struct TextScreen {
    uint16_t segment;
    uint8_t mode;
    int columns;
};

TextScreen text_screen(const pcmodel::Pc& pc) {
    const auto& m = pc.memory();
    const uint8_t mode = m.read8(bios_data::segment, bios_data::video_mode);
    const int columns =
        std::clamp(m.read16(bios_data::segment, bios_data::video_columns) & 0xFF, 1, 80);
    return {mode == mono_mode ? video_memory::mono_segment : video_memory::color_segment, mode,
            columns};
}

uint16_t cell_at(const pcmodel::Pc& pc, const TextScreen& ts, int row, int col) {
    return pc.memory().read16(ts.segment, static_cast<uint16_t>((row * ts.columns + col) * 2));
}

CellStyle style_of(uint16_t cell, const TextScreen& ts, ColorDepth depth) {
    const auto attr = static_cast<uint8_t>(cell >> 8);
    return ts.mode == mono_mode ? mono_style(attr) : colour_style(attr, depth);
}

}  // namespace

Frontend::~Frontend() {
    restore();
    errors_.tell();
}

bool Frontend::open(const TerminalSetup& setup, std::string& error) {
    setup_ = setup;
    ending_ = false;
    if (!utf8_locale()) std::setlocale(LC_CTYPE, "");
    // The glyphs of code page 437 go out as UTF-8 whatever the surroundings say.
    if (!utf8_locale()) std::setlocale(LC_CTYPE, "C.UTF-8");

    const int out_copy = dup(setup.out_fd);
    const int in_copy = dup(setup.in_fd);
    out_file_ = out_copy >= 0 ? fdopen(out_copy, "w") : nullptr;
    in_file_ = in_copy >= 0 ? fdopen(in_copy, "r") : nullptr;
    if (out_file_ == nullptr || in_file_ == nullptr) {
        error = std::string("cannot use the terminal: ") + std::strerror(errno);
        return false;
    }
    const std::string term =
        setup.term.empty() ? (std::getenv("TERM") ? std::getenv("TERM") : "") : setup.term;
    if (term.empty()) {
        error = "TERM is not set";
        return false;
    }
    have_found_mode_ = tcgetattr(setup.out_fd, &found_mode_) == 0;
    screen_ = newterm(term.c_str(), out_file_, in_file_);
    if (screen_ == nullptr) {
        error = "unknown terminal type '" + term + "'";
        return false;
    }
    set_term(screen_);
    // Without cursor addressing the screen cannot be drawn at all; the rest has fallbacks.
    if (capability("cup") == nullptr) {
        error = "terminal type '" + term +
                "' cannot move the cursor (it has no cursor addressing, terminfo 'cup'); run " +
                "it in a terminal that can, such as xterm";
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        return false;
    }
    open_ = true;
    // Standard error on the terminal would write over the form; elsewhere it may stay.
    if (isatty(STDERR_FILENO)) errors_.begin();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    // curses never places the cursor: the frame writer does, after the cells.
    leaveok(stdscr, TRUE);

    alternate_screen_ = capability("smcup") != nullptr;
    cursor_style_ = capability("Ss");
    cursor_style_reset_ = capability("Se");
    title_.probe();

    if (has_colors() && start_color() == OK) {
        depth_ = depth_for(COLORS);
        if (COLOR_PAIRS > 128) {
            full_pairs_ = true;
        } else if (COLOR_PAIRS >= 64) {
            if (depth_ > ColorDepth::eight) depth_ = ColorDepth::eight;
        } else {
            depth_ = ColorDepth::none;
        }
    }
    // What curses draws itself (the size message) is grey on black there, and so is the panel.
    if (depth_ != ColorDepth::none && !full_pairs_)
        assume_default_colors(terminal_colour(7, depth_), terminal_colour(0, depth_));
    companion_grey_ = depth_ != ColorDepth::none && !full_pairs_;
    FrameWriter::Capabilities caps;
    caps.cup = capability("cup");
    caps.setaf = capability("setaf");
    caps.setab = capability("setab");
    caps.sgr0 = capability("sgr0");
    caps.bold = capability("bold");
    caps.blink = capability("blink");
    caps.smul = capability("smul");
    caps.rev = capability("rev");
    writer_caps_ = caps;
    writer_.set_terminal(caps, depth_, COLS);
    werase(stdscr);
    full_redraw_ = true;
    // The form does not wait for the answer: a terminal may answer late, or never. The
    // terminal's setup goes first: the flags belong to the screen curses has just entered.
    std::fflush(out_file_);
    write_out(std::string(KeyboardProtocol::probe));
    keyboard_.probed();
    update_last_words();
    return true;
}

void Frontend::update_last_words() {
    // In the order restore() sends them: the flags popped on the screen they were pushed on.
    std::string bytes(keyboard_.pushed() ? KeyboardProtocol::pop : "");
    append_cap(bytes, cursor_style_reset_);
    bytes += title_.leaving();
    bytes += restore_bytes();
    set_last_words(setup_.out_fd, bytes, have_found_mode_ ? &found_mode_ : nullptr);
}

void Frontend::before_curses() {
    // curses moves the cursor from where it left it and takes the video to be normal.
    writer_.to_normal();
    const std::string bytes = writer_.take();
    if (!bytes.empty()) write_out(bytes);
    // Where the writer left the cursor curses cannot know: it moves from a known place.
    mvcur(-1, -1, 0, 0);
    std::fflush(nullptr);  // mvcur writes through stdio, not curses' own buffer
    writer_.forget_cursor();
}

void Frontend::keyboard_idle(pcmodel::Pc& pc) {
    check_end_signal();
    type_ahead_.let_go_overdue(pc);
    // A key typed ahead is the waiting program's next, without a look at the terminal.
    if (pc.waiting() && type_ahead_.hand_next(pc)) return;
    // The screen is brought up to date before the wait; a key already there ends it at once.
    draw_frame(pc);
    if (wait_for_input(idle_timeout_ms(pc)) || holding_) type_keys(pc);
    last_input_ms_ = wall_ms();
    check_end_signal();
    pc.sync_to_wall_clock();
    if (pc.waiting()) type_ahead_.hand_next(pc);
    if (companion_ != nullptr) companion_->poll(pc);
}

void Frontend::time_passed(pcmodel::Pc& pc) {
    const uint64_t now = wall_ms();
    if (now - last_input_ms_ >= input_interval_ms) {
        last_input_ms_ = now;
        check_end_signal();
        type_ahead_.let_go_overdue(pc);
        if (wait_for_input(0) || holding_) type_keys(pc);
        if (companion_ != nullptr) companion_->poll(pc);
    }
    // A frame goes out once the screen has been still for a millisecond of model time, and
    // every frame interval while it keeps changing.
    const uint64_t writes = pc.memory().video_writes();
    const bool still = writes == writes_last_millisecond_;
    writes_last_millisecond_ = writes;
    if (now - last_frame_ms_ >= frame_interval_ms || (still && writes != seen_video_writes_))
        draw_frame(pc);
}

// The program found no key: sleep until a byte or a signal comes, or until the engine or a
// companion has work, or a lone Esc has settled. Nothing else is due while it waits.
int Frontend::idle_timeout_ms(const pcmodel::Pc& pc) const {
    if (!pc.waiting()) return 0;  // a look at the keyboard on the way (a flush)
    if (holding_) {
        const uint64_t held_ms = wall_ms() - held_since_ms_;
        return held_ms >= esc_settle_ms ? 0 : static_cast<int>(esc_settle_ms - held_ms);
    }
    uint64_t deadline = std::min(pc.next_deadline_ns(), type_ahead_.next_deadline_ns());
    if (companion_ != nullptr) deadline = std::min(deadline, companion_->next_deadline_ns());
    if (deadline == UINT64_MAX) return -1;
    if (deadline <= pc.now_ns()) return 0;
    // Rounded up, so that the wake finds the deadline reached.
    const uint64_t ms = (deadline - pc.now_ns() + 999'999) / 1'000'000;
    return static_cast<int>(std::min<uint64_t>(ms, 24 * 3600 * 1000));
}

bool Frontend::wait_for_input(int timeout_ms) {
    pollfd fds[3 + max_companion_fds] = {{setup_.in_fd, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    // A companion's descriptors only end the wait; its poll() reads them.
    int more = companion_ != nullptr ? companion_->wake_fds(fds + count, max_companion_fds) : 0;
    // So does a library's line on standard error: the next frame shows it. A library that
    // floods it is left to fill the pipe, or the program would wake for nothing else.
    if (errors_.active() && !errors_.flooding())
        fds[count + static_cast<nfds_t>(more++)] = {errors_.fd(), POLLIN, 0};
    if (poll(fds, count + static_cast<nfds_t>(more), timeout_ms) <= 0) return false;
    if (count == 2 && (fds[1].revents & POLLIN)) drain_signal_wake();
    if (fds[0].revents & POLLIN) {
        char buf[256];
        const ssize_t n = read(setup_.in_fd, buf, sizeof buf);
        if (n > 0) {
            decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), steady_ns());
            return true;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) end(128 + SIGHUP);
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // The terminal went away without a hangup signal: end as the signal would.
        end(128 + SIGHUP);
    }
    return false;
}

void Frontend::type_keys(pcmodel::Pc& pc) {
    const uint64_t now = wall_ms();
    bool settle = holding_ && now - held_since_ms_ >= esc_settle_ms;
    for (;;) {
        DecodedKey key;
        const KeyDecoder::Result r = decoder_.next(key, settle);
        if (r == KeyDecoder::Result::key) {
            // Keys typed at the size message were typed blind: they go nowhere. Only Ctrl-C,
            // the way out the message names, ends the program there, as SIGINT would.
            if (!too_small_) {
                type_ahead_.take(pc, key);
            } else if (key.event == KeyEvent::press && (key.key_word & 0xFF) == ctrl_c) {
                end(128 + SIGINT);
            }
            continue;
        }
        if (r == KeyDecoder::Result::held) {
            if (!holding_) {
                holding_ = true;
                held_since_ms_ = now;
            }
        } else {
            holding_ = false;
        }
        break;
    }
    if (!decoder_.holding()) holding_ = false;
    take_answers();
}

void Frontend::take_answers() {
    TerminalAnswer answer{};
    while (decoder_.take_answer(answer)) {
        const bool had_releases = keyboard_.releases();
        const std::string_view bytes = keyboard_.answered(answer);
        if (!bytes.empty()) {
            write_out(std::string(bytes));
            update_last_words();
        }
        if (!had_releases && keyboard_.releases()) {
            type_ahead_.set_releases(true);
            if (companion_ != nullptr) companion_->releases_reported();
        }
    }
}

void Frontend::check_end_signal() {
    if (const int sig = pending_end_signal()) end(128 + sig);
    if (take_stop()) stop();
}

void Frontend::stop() {
    if (!open_) return stop_now();
    // The shell gets the terminal as the program found it, and the program it as it had it.
    std::string bytes(keyboard_.pushed() ? KeyboardProtocol::pop : "");
    append_cap(bytes, cursor_style_reset_);
    bytes += title_.leave();
    write_out(bytes);
    endwin();
    std::fflush(out_file_);
    set_last_words(-1, {});
    stop_now();
    // curses takes the terminal again at its next update; the frame after it is drawn whole
    // (take_continued), with the title set again.
    refresh();
    shown_title_.clear();
    cursor_known_ = false;
    if (keyboard_.pushed()) write_out(std::string(KeyboardProtocol::push));
    update_last_words();
}

void Frontend::end(int status) {
    restore();
    errors_.tell();
    std::exit(status);
}

bool Frontend::follow_size() {
    winsize ws{};
    int rows = term_rows_;
    int cols = term_cols_;
    if (ioctl(setup_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    } else if (term_rows_ == 0) {
        rows = LINES;
        cols = COLS;
    }
    if (rows == term_rows_ && cols == term_cols_) return false;
    term_rows_ = rows;
    term_cols_ = cols;
    resize_term(rows, cols);
    return true;
}

void Frontend::show_size_message(int needed_cols) {
    wattrset(stdscr, A_NORMAL);
    wbkgdset(stdscr, ' ');
    werase(stdscr);
    const std::string lines[] = {
        "TapiKEYER needs a terminal of " + std::to_string(needed_cols) + "x25;",
        "this one is " + std::to_string(term_cols_) + "x" + std::to_string(term_rows_) + ".",
        "Ctrl-C ends TapiKEYER.",
    };
    for (int i = 0; i < 3 && i < term_rows_; ++i) {
        mvwaddnstr(stdscr, i, 0, lines[i].c_str(), term_cols_);
    }
    curs_set(0);
    cursor_known_ = false;
    before_curses();
    wrefresh(stdscr);
    writer_.curses_wrote();
}

void Frontend::apply_cursor(CursorLook look) {
    if (look == CursorLook::hidden) {
        curs_set(0);
    } else {
        // Without a cursor-style control, "very visible" is the nearest to a block.
        curs_set(cursor_style_ != nullptr || look == CursorLook::underline ? 1 : 2);
        // The PC's cursor blinks: DECSCUSR 1 blinking block, 3 blinking underline. curses
        // has no call for it; it goes out after the frame, on the same descriptor.
        if (cursor_style_ != nullptr) {
            append_cap(pending_output_, tiparm(cursor_style_, look == CursorLook::block ? 1 : 3));
        }
    }
}

void Frontend::draw_frame(pcmodel::Pc& pc) {
    if (!open_) return;
    // A library that floods standard error gets a share a frame interval, not one at every
    // look at the keyboard: else no two of the program's passes would look alike, and the
    // program would never be seen to wait for a key.
    if (errors_.active() &&
        (!errors_.flooding() || wall_ms() - last_errors_take_ms_ >= frame_interval_ms)) {
        last_errors_take_ms_ = wall_ms();
        std::vector<std::string> said;
        errors_.take(said);
        for (const std::string& line : said) {
            if (companion_ != nullptr) companion_->library_message(line);
        }
    }
    last_frame_ms_ = wall_ms();
    const TextScreen ts = text_screen(pc);
    const uint64_t now = last_frame_ms_;
    if (take_continued()) {
        // Stopped, the terminal was the shell's: what it shows now is not known.
        full_redraw_ = true;
        writer_.forget();
        shown_title_.clear();
    }
    if (companion_ != nullptr && title_.available() && companion_->title() != shown_title_) {
        shown_title_ = companion_->title();
        if (!shown_title_.empty()) {
            write_out(title_.set(shown_title_));
            update_last_words();
        }
    }
    // SIGWINCH tells of a resize at once; the look now and then catches a lost one.
    if (take_resize() || term_rows_ == 0 || now - last_size_check_ms_ >= size_check_interval_ms) {
        last_size_check_ms_ = now;
        if (follow_size()) full_redraw_ = true;
    }
    if (term_cols_ < ts.columns || term_rows_ < text_rows) {
        if (!too_small_ || full_redraw_) show_size_message(ts.columns);
        too_small_ = true;
        full_redraw_ = false;
        return;
    }
    if (too_small_ || ts.mode != shown_mode_ || ts.columns != shown_columns_) full_redraw_ = true;
    too_small_ = false;

    // Most frames find nothing new: the page is compared only after the video memory was
    // written, and one comparison of the whole page says whether it changed.
    const auto& m = pc.memory();
    const size_t page_bytes = static_cast<size_t>(text_rows * ts.columns * 2);
    const uint8_t* page = m.pointer(ts.segment, 0);
    const uint16_t position = m.read16(bios_data::segment, bios_data::cursor_position_page0);
    const uint16_t shape = m.read16(bios_data::segment, bios_data::cursor_shape);
    const bool page_same =
        m.video_writes() == seen_video_writes_ || std::memcmp(page, seen_page_, page_bytes) == 0;
    seen_video_writes_ = m.video_writes();
    if (!full_redraw_ && position == seen_position_ && shape == seen_shape_ &&
        pc.bells() == bells_seen_ && page_same &&
        (companion_ == nullptr || !companion_->wants_draw(pc))) {
        return;
    }
    std::memcpy(seen_page_, page, page_bytes);
    seen_position_ = position;
    seen_shape_ = shape;

    bool changed = false;
    const bool full = full_redraw_;
    if (full_redraw_) {
        // curses clears the terminal; the cells follow from the writer.
        wattrset(stdscr, A_NORMAL);
        werase(stdscr);
        clearok(curscr, TRUE);
        before_curses();
        wrefresh(stdscr);
        writer_.set_terminal(writer_caps_, depth_, term_cols_);
        writer_.curses_wrote();
        cursor_known_ = false;
        shown_mode_ = ts.mode;
        shown_columns_ = ts.columns;
        changed = true;
    }
    const CursorLook look = cursor_look(shape, ts.mode == mono_mode);
    const int cursor_col = std::min<int>(position & 0xFF, ts.columns - 1);
    const int cursor_row = std::min<int>(position >> 8, text_rows - 1);
    // A cursor that goes is hidden before the cells change, through curses, which keeps it.
    if (!cursor_known_ || look != shown_look_) {
        apply_cursor(look);
        shown_look_ = look;
        changed = true;
    }
    for (int row = 0; row < text_rows; ++row) {
        for (int col = 0; col < ts.columns; ++col) {
            const uint16_t cell = cell_at(pc, ts, row, col);
            if (!full_redraw_ && cell == shadow_[row][col]) continue;
            shadow_[row][col] = cell;
            changed = true;
            // The last cell of the last row cannot move the cursor on; it is written all the same.
            writer_.cell(row, col, style_of(cell, ts, depth_),
                         pcmodel::cp437_to_unicode(static_cast<uint8_t>(cell)));
        }
    }
    full_redraw_ = false;
    if (!cursor_known_ || cursor_row != shown_cursor_row_ || cursor_col != shown_cursor_col_) {
        shown_cursor_row_ = cursor_row;
        shown_cursor_col_ = cursor_col;
        changed = true;
    }
    cursor_known_ = true;
    if (pc.bells() != bells_seen_) {
        bells_seen_ = pc.bells();
        before_curses();
        beep();
    }
    if (companion_ != nullptr) {
        // Through the writer, as the cells are: curses, which knows nothing of the cells,
        // would move them with its own scrolling when the panel's lines move.
        CompanionFrame frame{writer_, companion_style(), term_rows_, term_cols_, full};
        if (companion_->draw(pc, frame)) changed = true;
    }
    if (!changed) return;
    if (look != CursorLook::hidden) writer_.move_cursor(cursor_row, cursor_col);
    const std::string bytes = writer_.take();
    if (!bytes.empty()) write_out(bytes);
    if (!pending_output_.empty()) {
        write_out(pending_output_);
        pending_output_.clear();
    }
}

std::string Frontend::screen_left_behind(const pcmodel::Pc& pc) const {
    const TextScreen ts = text_screen(pc);
    const auto& m = pc.memory();
    int last_row = m.read16(bios_data::segment, bios_data::cursor_position_page0) >> 8;
    last_row = std::min(last_row, text_rows - 1);
    for (int row = text_rows - 1; row > last_row; --row) {
        bool blank = true;
        for (int col = 0; col < ts.columns && blank; ++col)
            blank = blank_cell(cell_at(pc, ts, row, col));
        if (!blank) {
            last_row = row;
            break;
        }
    }
    const int width = term_cols_ > 0 ? std::min(ts.columns, term_cols_) : ts.columns;
    std::string out;
    if (!alternate_screen_) append_cap(out, capability("clear"));
    FrameWriter writer;
    writer.set_terminal(writer_caps_, depth_, width);
    for (int row = 0; row <= last_row; ++row) {
        for (int col = 0; col < width; ++col) {
            const uint16_t cell = cell_at(pc, ts, row, col);
            writer.flow(style_of(cell, ts, depth_),
                        pcmodel::cp437_to_unicode(static_cast<uint8_t>(cell)));
        }
        // A line break in colour would paint the rest of the line.
        writer.to_normal();
        out += writer.take();
        out += "\r\n";
    }
    return out;
}

void Frontend::write_out(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Asked to end, the program does not wait on a terminal that reads nothing (stopped,
        // its emulator hung): the signal cuts a write short, and what the terminal has not
        // read is dropped, so that the bytes that give it back find room.
        if (const int sig = pending_end_signal(); sig != 0) {
            if (!ending_) end(128 + sig);
            pollfd out{setup_.out_fd, POLLOUT, 0};
            if (poll(&out, 1, 0) <= 0) tcflush(setup_.out_fd, TCOFLUSH);
        }
        const ssize_t n = write(setup_.out_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the terminal is gone
        done += static_cast<size_t>(n);
    }
}

void Frontend::finish(const pcmodel::Pc& pc) {
    if (!open_) return;
    const std::string left_behind = screen_left_behind(pc);
    restore();
    write_out(left_behind);
    // What libraries said while the screen was ours, below the screen left behind.
    errors_.tell();
}

void Frontend::restore() {
    ending_ = true;
    if (open_) {
        open_ = false;
        // Popped on the screen it was pushed on, before curses leaves it.
        std::string reset(keyboard_.leave());
        set_last_words(-1, {});
        append_cap(reset, cursor_style_reset_);
        reset += title_.leave();
        write_out(reset);
        curs_set(1);
        // Normal video again for what follows; where the cursor is does not matter now, as
        // the screen left behind is drawn from the top of its own screen.
        writer_.to_normal();
        write_out(writer_.take());
        endwin();
        std::fflush(out_file_);
        delscreen(screen_);
        screen_ = nullptr;
        errors_.end();
    }
    if (out_file_ != nullptr) std::fclose(out_file_);
    if (in_file_ != nullptr) std::fclose(in_file_);
    out_file_ = nullptr;
    in_file_ = nullptr;
}

}  // namespace terminal
