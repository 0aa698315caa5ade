// The programs the sound benchmarks measure side by side: tapikeyer on a pseudo-terminal, on
// its test screen, and Debian's cw reading its text from a pipe; both play through the sound
// server that PULSE_SERVER or XDG_RUNTIME_DIR names.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

constexpr int64_t MS = 1'000'000;

int64_t clock_ns();
void sleep_until_ns(int64_t t);

// Offsets from the first press and the key (';' dot, '\'' dash) of each element of `words`
// PARISes keyed at a dot of `dot_ns`, and the end of the last element.
std::pair<std::vector<std::pair<int64_t, char>>, int64_t> paris_presses(int words, int64_t dot_ns);

// A child with its standard input on `in` and its output on `out` (or thrown away).
pid_t spawn(const std::vector<std::string>& argv, int in, int out);
void end_child(pid_t pid);
// The engine holding the settings file `state`, by its lock file; -1 for none.
pid_t engine_holding(const std::filesystem::path& state);
// Ends a process that is not a child and waits until it has gone.
void end_process(pid_t pid);

// A program that takes keys on `fd` and whose output is read and thrown away.
struct Subject {
    pid_t pid = -1;
    pid_t engine = -1;  // tapikeyer's engine, a process of its own that outlives it
    int fd = -1;
    std::string key;
    std::atomic<int64_t> last_output_ns{0};
    std::thread drain;

    void start_draining();
    // Until it has written nothing for `quiet_ns`.
    void settle(int64_t quiet_ns, int64_t at_most_ns);
    // Writes `key`; the time it was written, or -1.
    int64_t press() { return write_text(key); }
    int64_t write_text(const std::string& text);
    void stop();
};

// On its test screen, keying with `;` (dot) and `'` (dash) at `wpm`; its settings file is made
// in `dir`.
bool start_tapikeyer(Subject& s, const std::string& program, const std::filesystem::path& dir,
                     int wpm);
// Sounding what it reads at `hz` and `wpm`; a press is an `e`.
bool start_cw(Subject& s, uint16_t hz, int wpm);

class Recorder;
// A folder of the run's own under /tmp, named for it, and the sink's recording started; false,
// with the folder gone and a message, when either fails.
bool start_run(const char* name, std::filesystem::path& dir, Recorder& rec);

}  // namespace bench
