/*
 * Starts the measured programs as child processes, keys them through one descriptor and ends them
 * again. A start function fills a Subject with its pid, fd and key, and writes then go to that fd.
 * For the terminal program a second thread reads the output and stamps last_output_ns, which
 * settle watches from the caller's thread. start_run belongs before the starts, as it makes the
 * folder and turns SIGPIPE off.
 */
#include "subjects.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "recorder.h"

namespace bench {

using Clock = std::chrono::steady_clock;

int64_t clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void sleep_until_ns(int64_t t) {
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(t)));
}

// Each element is followed by one dot of silence, a letter by two more and a word by four more,
// which gives gaps of 1, 3 and 7. One word advances `at` by 50 dots, so its last element ends at
// 50 - 7 = 43.
std::pair<std::vector<std::pair<int64_t, char>>, int64_t> paris_presses(int words, int64_t dot_ns) {
    std::vector<std::pair<int64_t, char>> presses;
    int64_t at = 0;
    for (int w = 0; w < words; ++w) {
        for (const char* letter : {".--.", ".-", ".-.", "..", "..."}) {
            for (const char* e = letter; *e != '\0'; ++e) {
                presses.emplace_back(at, *e == '.' ? ';' : '\'');
                at += (*e == '.' ? 1 : 3) * dot_ns + dot_ns;
            }
            at += 2 * dot_ns;
        }
        at += 4 * dot_ns;
    }
    return {presses, at - 7 * dot_ns};
}

pid_t spawn(const std::vector<std::string>& argv, int in, int out) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the exec fails; _exit keeps the child from flushing the parent's copied
    // stdio buffers.
    _exit(127);
}

void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// For /tmp/x/engine.cfg the lock is /tmp/x/.engine.cfg.tapikeyer-lock. Its first line is skipped
// and the pid read after it.
pid_t engine_holding(const std::filesystem::path& state) {
    // Piece by piece: "." + a string trips GCC 12's false -Wrestrict (bug 105329) at -O3.
    std::string name = ".";
    name += state.filename().string();
    name += ".tapikeyer-lock";
    const std::filesystem::path lock = state.parent_path() / name;
    std::ifstream in(lock);
    std::string line;
    long pid = -1;
    if (std::getline(in, line) && in >> pid) return static_cast<pid_t>(pid);
    return -1;
}

void end_process(pid_t pid) {
    // To kill, 0 or a negative pid means a group or every process, so a missing engine (-1) must
    // stop here.
    if (pid <= 0 || kill(pid, SIGTERM) != 0) return;
    // waitpid takes only children, so signal 0 probes for the process instead, for about 4 s at
    // most.
    for (int i = 0; i < 400 && kill(pid, 0) == 0; ++i) usleep(10'000);
}

void Subject::start_draining() {
    drain = std::thread([this] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) last_output_ns.store(clock_ns());
    });
}

// Returns the same way for quiet and for time run out, so the caller cannot tell which it was.
void Subject::settle(int64_t quiet_ns, int64_t at_most_ns) {
    const int64_t until = clock_ns() + at_most_ns;
    while (clock_ns() < until && clock_ns() - last_output_ns.load() < quiet_ns) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int64_t Subject::write_text(const std::string& text) {
    // Taken before the write, so a delay measured from it includes the write itself.
    const int64_t at = clock_ns();
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -1;
    return at;
}

// The order matters: ending the child lets the drain thread finish, and fd is closed only once
// that thread no longer reads it.
void Subject::stop() {
    end_child(pid);
    if (drain.joinable()) drain.join();  // the terminal's reads fail once its program ends
    close(fd);
    end_process(engine);
}

bool start_tapikeyer(Subject& s, const std::string& program, const std::filesystem::path& dir,
                     int wpm) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const std::string state = (dir / "engine.cfg").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // fork.
    std::ofstream(state) << "wpm = " << wpm << "\n";
    s.pid = forkpty(&s.fd, nullptr, nullptr, &size);
    if (s.pid < 0) return false;
    if (s.pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        // As a user starts it: the panel asked for (at 80x25 there is no room for it).
        execl(program.c_str(), program.c_str(), "--state", state.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    s.start_draining();
    s.settle(500 * MS, 10'000 * MS);  // the form, then the look for the device
    s.key = std::string(1, 'T');      // the test screen
    s.press();
    s.settle(500 * MS, 5000 * MS);
    s.key = std::string(1, ';');  // the default dot key
    // The engine setup started holds the settings file by now.
    for (int i = 0; i < 500 && (s.engine = engine_holding(state)) <= 0; ++i) usleep(10'000);
    return true;
}

bool start_cw(Subject& s, uint16_t hz, int wpm) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Its reading of its input and its sound are what is measured: the echo goes nowhere.
    std::string tone = "--tone=", speed = "--wpm=";
    tone += std::to_string(hz);
    speed += std::to_string(wpm);
    s.pid = spawn({"cw", "--system=pulseaudio", tone, speed, "--noecho"}, fds[0], -1);
    // The child has its own copy of the read end. With this one closed, writes fail once the child
    // has gone.
    close(fds[0]);
    s.fd = fds[1];
    s.key = std::string(1, 'e');
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
}

bool start_run(const char* name, std::filesystem::path& dir, Recorder& rec) {
    // A write to a pipe whose reader has ended then returns an error, which write_text reports as
    // -1, instead of killing the benchmark.
    signal(SIGPIPE, SIG_IGN);
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    dir = pattern;
    if (rec.start()) return true;
    std::fprintf(stderr, "parec records nothing: is the server up, with a null sink?\n");
    std::filesystem::remove_all(dir);
    return false;
}

}  // namespace bench
