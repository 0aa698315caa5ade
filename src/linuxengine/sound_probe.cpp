#include "linuxengine/sound_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include "sound/audio_device.h"

namespace linuxengine {
namespace {

// In the child: the look itself, told as "sNAME" for the sound server's own stream, "1NAME"
// for SDL's device, or "0REASON"; nothing else runs there.
[[noreturn]] void look(const sound::SoundOptions& options, int out) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    // The program's handlers are for the program: the terminal's signals end the child.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT})
        std::signal(sig, SIG_DFL);
    sound::AudioDevice device(options);
    std::string reason;
    const bool found = device.open(reason);
    const std::string text =
        (found ? (device.on_server() ? "s" : "1") : "0") + (found ? device.name() : reason);
    [[maybe_unused]] const ssize_t n = write(out, text.data(), text.size());
    _exit(0);  // no destructor: the device's would wait for SDL's threads
}

}  // namespace

SoundProbe::~SoundProbe() {
    give_up();
}

void SoundProbe::give_up() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    end_child();
    received_.clear();
}

bool SoundProbe::start(const sound::SoundOptions& options, std::string& reason) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        reason = std::string("no pipe for the look: ") + std::strerror(errno);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_fds[0]);
        look(options, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    if (pid_ < 0) {
        reason = std::string("no process for the look: ") + std::strerror(errno);
        close(pipe_fds[0]);
        return false;
    }
    fd_ = pipe_fds[0];
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    return true;
}

bool SoundProbe::answer(bool& found, std::string& text) {
    if (fd_ < 0) return false;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(fd_, buf, sizeof buf)) > 0) received_.append(buf, static_cast<size_t>(n));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    // The child has ended (its end of the pipe is closed): the answer is complete.
    end_child();
    found = !received_.empty() && (received_[0] == '1' || received_[0] == 's');
    on_server_ = !received_.empty() && received_[0] == 's';
    text = received_.empty() ? "the look for it ended without an answer" : received_.substr(1);
    received_.clear();
    return true;
}

void SoundProbe::end_child() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (pid_ > 0) {
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

}  // namespace linuxengine
