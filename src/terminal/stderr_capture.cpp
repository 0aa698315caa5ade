/*
 * Swaps descriptor 2 for the write end of a pipe, gathers what arrives into lines and hands them
 * back later. begin() makes the swap, repeated take() calls cut the bytes into lines, and keep()
 * files each one for the caller and in kept_. end() drains the pipe and undoes the swap, and only
 * then does tell() print kept_. An open read_fd_ is what marks the capture as on.
 */
#include "terminal/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "terminal/signals.h"
#include "terminal/text_fit.h"

namespace terminal {
namespace {

void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

StderrCapture::~StderrCapture() {
    end();
}

bool StderrCapture::begin() {
    if (active()) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // Text still buffered in stdio belongs to the old standard error, so it has to leave before
    // the swap.
    std::fflush(stderr);
    if (saved < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
        if (saved >= 0) close(saved);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    close(fds[1]);
    saved_fd_ = saved;
    read_fd_ = fds[0];
    set_stderr_back(saved_fd_);
    return true;
}

void StderrCapture::keep(const std::string& raw, std::vector<std::string>* fresh) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = fit_text(line, max_line_columns);
    if (line.empty()) return;
    if (kept_.size() < max_lines) {
        kept_.push_back(line);
    } else {
        ++left_out_;
    }
    if (fresh == nullptr) return;
    // kept_ holds on to the first lines, `fresh` to the newest: past 100 its last slot is
    // overwritten, so 103 lines in one take leave 1 to 99 and 103.
    if (fresh_this_take_++ < max_lines) {
        fresh->push_back(line);
    } else {
        fresh->back() = line;
    }
}

void StderrCapture::take(std::vector<std::string>& fresh) {
    if (!active()) return;
    char buf[4096];
    // Holds until a read finds nothing more; a take that stops at its byte limit leaves it set.
    flooding_ = true;
    fresh_this_take_ = 0;
    for (size_t taken = 0; taken < max_take_bytes;) {
        const ssize_t n = read(read_fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            flooding_ = false;
            break;
        }
        taken += static_cast<size_t>(n);
        partial_.append(buf, static_cast<size_t>(n));
        size_t at = 0;
        for (size_t end; (end = partial_.find('\n', at)) != std::string::npos; at = end + 1) {
            keep(partial_.substr(at, end - at), &fresh);
        }
        partial_.erase(0, at);
        // A line without end is shown in pieces rather than held without bound.
        if (partial_.size() > 4 * static_cast<size_t>(max_line_columns)) {
            keep(partial_, &fresh);
            partial_.clear();
        }
    }
}

void StderrCapture::end() {
    if (!active()) return;
    // Done while descriptor 2 is still the pipe, so that buffered text is captured too.
    std::fflush(stderr);
    // All that is still in the pipe, a share at a time; a library that floods it even now is
    // cut off at a bound.
    std::vector<std::string> ignored;
    for (int shares = 0; shares < 256; ++shares) {
        ignored.clear();
        take(ignored);
        if (!flooding_) break;
    }
    if (!partial_.empty()) keep(partial_, nullptr);
    partial_.clear();
    // Withdrawn before saved_fd_ is closed, or a fatal signal could put a closed or reused
    // descriptor on 2.
    set_stderr_back(-1);
    dup2(saved_fd_, STDERR_FILENO);
    close(saved_fd_);
    close(read_fd_);
    saved_fd_ = read_fd_ = -1;
}

void StderrCapture::tell() {
    if (active()) return;
    std::string out;
    for (const std::string& line : kept_) out += line + "\n";
    if (left_out_ > 0) {
        out += "tapikeyer: " + std::to_string(left_out_) +
               " more lines written to standard error were left out\n";
    }
    kept_.clear();
    left_out_ = 0;
    write_all(STDERR_FILENO, out);
}

}  // namespace terminal
