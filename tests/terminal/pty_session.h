// A child process on a pseudo-terminal whose output is read through libvterm, a real
// terminal emulator, so a test sees the screen as a person at that terminal would.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pcmodel/cp437.h"
#include "support/engine_runtime.h"

namespace support {

class PtySession {
  public:
    PtySession(int cols, int rows) : cols_(cols), rows_(rows) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &PtySession::on_termprop;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~PtySession() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        vterm_free(vt_);
    }
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Runs `child` in a new process with the pseudo-terminal as its controlling terminal and
    // standard input, output and error; its result is the exit status.
    void spawn(const std::string& term, const std::function<int()>& child) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows_);
        ws.ws_col = static_cast<unsigned short>(cols_);
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            setenv("TERM", term.c_str(), 1);
            if (!runtime_.dir().empty()) setenv("XDG_RUNTIME_DIR", runtime_.dir().c_str(), 1);
            std::_Exit(child());
        }
    }
    void exec(const std::string& term, std::vector<std::string> argv) {
        spawn(term, [argv]() mutable {
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            return 127;
        });
    }

    // Feeds what the child wrote to the emulator; false when nothing came in time.
    bool pump(int timeout_ms) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, timeout_ms) <= 0 || !(fd.revents & POLLIN)) return false;
        char buf[8192];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        bytes_ += static_cast<size_t>(n);
        output_.append(buf, static_cast<size_t>(n));
        vterm_input_write(vt_, buf, static_cast<size_t>(n));
        // Answers to the child's queries go back as a terminal's would.
        char answer[256];
        const size_t len = vterm_output_read(vt_, answer, sizeof answer);
        if (len > 0 && answers_) send(std::string_view(answer, len));
        return true;
    }
    // Pumps until `done` holds or the time is up.
    bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump(10);
        }
        return true;
    }
    // Pumps until the child has been quiet for `quiet_ms`.
    void settle(int quiet_ms = 150) {
        while (pump(quiet_ms)) {
        }
    }
    void send(std::string_view bytes) {
        [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
    }
    void resize(int cols, int rows) {
        cols_ = cols;
        rows_ = rows;
        vterm_set_size(vt_, rows, cols);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master_, TIOCSWINSZ, &ws);
    }
    void signal(int sig) { kill(pid_, sig); }
    // Where the engines the child starts answer; they are stopped as the session ends.
    const EngineRuntime& runtime() const { return runtime_; }
    pid_t pid() const { return pid_; }
    // false: the emulator's own answers to queries are not sent; the test answers, or not.
    void answer_queries(bool on) { answers_ = on; }
    // Every byte the child wrote, as written.
    const std::string& output() const { return output_; }

    // The child's exit status, 128 + signal for a signal, -1 when it did not end in time.
    int wait_exit(int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                settle(50);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            pump(10);
        }
    }

    // The same without reading a byte of what the child writes: for a terminal that has
    // stopped reading.
    int wait_exit_unread(int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            poll(nullptr, 0, 10);
        }
    }

    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
        return c;
    }
    char32_t glyph(int row, int col) const {
        const uint32_t ch = cell(row, col).chars[0];
        return ch == 0 ? U' ' : static_cast<char32_t>(ch);
    }
    std::string row_text(int row) const {
        std::string out;
        for (int col = 0; col < cols_; ++col) pcmodel::append_utf8(out, glyph(row, col));
        return out;
    }
    bool row_contains(int row, std::string_view text) const {
        return row_text(row).find(text) != std::string::npos;
    }
    int find_row(std::string_view text) const {
        for (int row = 0; row < rows_; ++row) {
            if (row_contains(row, text)) return row;
        }
        return -1;
    }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    bool cursor_visible() const { return cursor_visible_; }
    bool cursor_blinks() const { return cursor_blink_; }
    int cursor_shape() const { return cursor_shape_; }
    bool alternate_screen() const { return altscreen_; }
    int reverse_flips() const { return reverse_flips_; }
    size_t bytes() const { return bytes_; }
    termios modes() const {
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // An emulator colour as RGB, whatever form the child sent it in.
    VTermColor rgb(VTermColor c) const {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return c;
    }

  private:
    EngineRuntime runtime_;
    static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<PtySession*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE:
                self->cursor_visible_ = val->boolean;
                break;
            case VTERM_PROP_CURSORBLINK:
                self->cursor_blink_ = val->boolean;
                break;
            case VTERM_PROP_CURSORSHAPE:
                self->cursor_shape_ = val->number;
                break;
            case VTERM_PROP_ALTSCREEN:
                self->altscreen_ = val->boolean;
                break;
            case VTERM_PROP_REVERSE:  // a visible bell turns the screen over and back
                if (val->boolean) ++self->reverse_flips_;
                break;
            default:
                break;
        }
        return 1;
    }

    int cols_;
    int rows_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    pid_t pid_ = -1;
    int master_ = -1;
    size_t bytes_ = 0;
    std::string output_;
    bool answers_ = true;
    bool cursor_visible_ = true;
    bool cursor_blink_ = false;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool altscreen_ = false;
    int reverse_flips_ = 0;
};

}  // namespace support
