// While the screen is the program's, descriptor 2 is too. A library that writes to standard
// error (libpulse's "Failed to create secure directory", "mmap() failed") would write over
// the form; its lines go to a pipe of the program's own instead, for the panel while the
// program runs and for the terminal once the screen is left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace terminal {

class StderrCapture {
  public:
    StderrCapture() = default;
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Descriptor 2 to the pipe; false, with nothing changed, when there is none to be had.
    // Writes to it never block: when the pipe is full they fail, as on a full disk.
    bool begin();
    bool active() const { return read_fd_ >= 0; }
    // Readable when a library wrote; take() empties it.
    int fd() const { return read_fd_; }
    // Standard error as it was, while the capture is on; else -1.
    int original_fd() const { return saved_fd_; }
    // Takes what came, at most max_take_bytes of it; the whole lines among it, made safe to
    // show, go to `fresh` (at most max_lines, the last of them the newest).
    void take(std::vector<std::string>& fresh);
    // The last take left bytes in the pipe: a library writes faster than it is read. Then
    // the pipe is not waited on; it fills, the library's writes fail, and the next frame takes
    // the next share.
    bool flooding() const { return flooding_; }
    // Descriptor 2 back as it was, with what is still in the pipe kept.
    void end();
    // After end: writes the lines kept to standard error, once.
    void tell();

    // Past these a library that talks on is summed up.
    static constexpr size_t max_lines = 100;
    static constexpr int max_line_columns = 400;
    // A library that writes without pause must not hold the program here: a few lines' worth.
    static constexpr size_t max_take_bytes = 4096;

  private:
    void keep(const std::string& raw, std::vector<std::string>* fresh);

    int saved_fd_ = -1;
    int read_fd_ = -1;
    std::string partial_;
    std::vector<std::string> kept_;
    uint32_t left_out_ = 0;
    bool flooding_ = false;
    size_t fresh_this_take_ = 0;
};

}  // namespace terminal
