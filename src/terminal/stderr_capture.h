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
    // Takes what came; the whole lines among it, made safe to show, go to `fresh`.
    void take(std::vector<std::string>& fresh);
    // Descriptor 2 back as it was, with what is still in the pipe kept.
    void end();
    // After end: writes the lines kept to standard error, once.
    void tell();

    // Past these a library that talks on is summed up.
    static constexpr size_t max_lines = 100;
    static constexpr int max_line_columns = 400;

  private:
    void keep(const std::string& raw, std::vector<std::string>* fresh);

    int saved_fd_ = -1;
    int read_fd_ = -1;
    std::string partial_;
    std::vector<std::string> kept_;
    uint32_t left_out_ = 0;
};

}  // namespace terminal
