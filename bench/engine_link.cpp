// What the resident engine and its link cost, measured as a user runs them: the engine idle
// on its own; setup attached and idle beside it, at 80x25 and at 110x32 with the panel shown;
// a call's round trip over the link and a key's (p50, p99); and keying PARIS at 30 WPM on the
// test screen at 110x32, setup's CPU and the engine's.
//
// Usage: bench_engine_link TAPIKEYER TAPIKEYER_ENGINE [--calls N] [--idle-s N]
// (tools/bench-engine builds the release build and runs this).
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/operations.h"
#include "enginelink/protocol.h"
#include "enginelink/socket_io.h"
#include "process_figures.h"
#include "subjects.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;
using enginelink::Kind;
using enginelink::Writer;

constexpr int WPM = 30;
// A dot lasts 1200 ms divided by the speed, so 1200 / 30 = 40 ms here.
constexpr int64_t DOT_NS = 1200 * MS / WPM;

// Both runtime and state lie under dir, so removing dir clears the whole run. The socket's path
// stays empty until the engine is up and its directory has been listed.
struct Run {
    fs::path dir;
    fs::path runtime;
    fs::path state;
    std::string socket;
};

// Blocks for the spell and divides by the time that really passed, as a sleep may end late: 12
// switches in 5 s give 2.4 a second.
double wakeups(pid_t pid, int64_t for_ns) {
    const SwitchCount count(pid);
    const int64_t from = clock_ns();
    sleep_until_ns(from + for_ns);
    return static_cast<double>(count.since(pid)) * 1e9 / static_cast<double>(clock_ns() - from);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

// The answer to a request: the first message that is one.
bool answered(int fd, const std::string& request) {
    // The answer is not matched against the request, so a caller has one request out at a time and
    // waits here before it sends the next.
    if (!enginelink::send_message(fd, request)) return false;
    uint8_t buf[enginelink::MAX_MESSAGE];
    for (;;) {
        size_t length = 0;
        // The limit holds for each message, not for the whole wait: after a message of another
        // kind it starts anew.
        if (enginelink::receive_message(fd, buf, length, 5000) != enginelink::Received::message)
            return false;
        if (buf[0] == static_cast<uint8_t>(Kind::answer)) return true;
    }
}

void round_trips(const Run& run, int calls) {
    const int fd = enginelink::connect_to(run.socket);
    if (fd < 0 ||
        !answered(
            fd,
            Writer(Kind::hello, 1).u32(enginelink::PROTOCOL_VERSION).u32(getpid()).u8(1).data())) {
        std::printf("  no engine to call\n");
        return;
    }
    // Done before the first timed call, so that attaching stays out of the samples.
    answered(
        fd,
        Writer(Kind::call, 2).u16(ENG_ATTACH).u16(0x2000).u16(0).u16(0).u16(0x2000).u16(0).data());
    std::vector<double> call_us, stroke_us;
    const std::string call =
        Writer(Kind::call, 3).u16(ENG_GET_WPM).u16(0).u16(0).u16(0).u16(0).u16(0).data();
    for (int i = 0; i < calls; ++i) {
        const int64_t t0 = clock_ns();
        answered(fd, call);
        call_us.push_back(static_cast<double>(clock_ns() - t0) / 1000.0);
    }
    // A key that is not the engine's ('a'), pressed: offered and given back.
    for (int i = 0; i < calls / 4; ++i) {
        // One stamp serves as the start of the measured span and as the time sent in the message.
        const int64_t t0 = clock_ns();
        answered(
            fd,
            Writer(Kind::stroke, 4).u16(0x1E61).u8(0).u8(0).u64(static_cast<uint64_t>(t0)).data());
        stroke_us.push_back(static_cast<double>(clock_ns() - t0) / 1000.0);
    }
    close(fd);
    std::printf("  a call's round trip (ENG_GET_WPM, %d):  p50 %6.1f us  p99 %6.1f us\n", calls,
                percentile(call_us, 0.5), percentile(call_us, 0.99));
    std::printf("  a key offered and answered (%d):        p50 %6.1f us  p99 %6.1f us\n", calls / 4,
                percentile(stroke_us, 0.5), percentile(stroke_us, 0.99));
}

// tapikeyer on a pty of `cols` x `rows`, attached to the running engine.
bool start_setup(Subject& s, const std::string& program, const Run& run, int cols, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // The size is set before the program starts, so its first layout can use it. In the parent,
    // s.fd is the terminal's master side.
    s.pid = forkpty(&s.fd, nullptr, nullptr, &size);
    if (s.pid < 0) return false;
    if (s.pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("XDG_RUNTIME_DIR", run.runtime.c_str(), 1);
        execl(program.c_str(), program.c_str(), "--state", run.state.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit does not flush the output buffers copied from the
        // parent, which could print their text twice.
        _exit(127);
    }
    s.start_draining();
    s.settle(500 * MS, 10'000 * MS);
    return true;
}

void keying(Subject& s, pid_t engine) {
    s.write_text("T");
    s.settle(500 * MS, 5000 * MS);
    const auto [presses, at] = paris_presses(5, DOT_NS);
    const int64_t start = clock_ns() + 100 * MS;
    sleep_until_ns(start);
    // Read once the start has come, so that opening the test screen is not charged to the keying.
    const int64_t setup0 = cpu_ns(s.pid), engine0 = cpu_ns(engine);
    for (const auto& [offset, key] : presses) {
        // Each press waits for its own time counted from start, so lateness in one does not add up
        // over the rest.
        sleep_until_ns(start + offset);
        s.write_text(std::string(1, key));
    }
    sleep_until_ns(start + at);
    // The shares below are CPU time over this wall time: 0.2 s used in a span of 10 s prints as 2
    // %.
    const double span = static_cast<double>(clock_ns() - start);
    std::printf(
        "  keying PARIS at %d WPM at 110x32 for %.1f s:  setup %5.2f %%  engine %5.2f %% of a "
        "core\n",
        WPM, span / 1e9, 100.0 * static_cast<double>(cpu_ns(s.pid) - setup0) / span,
        100.0 * static_cast<double>(cpu_ns(engine) - engine0) / span);
    s.write_text("\x1b");
    s.settle(300 * MS, 2000 * MS);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_engine_link TAPIKEYER TAPIKEYER_ENGINE [--calls N] "
                     "[--idle-s N]\n");
        return 2;
    }
    const std::string setup = argv[1], engine_program = argv[2];
    int calls = 20000, idle_s = 5;
    // Stops one short of the end because an option needs a value after it; an option in last place
    // is ignored.
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--calls") == 0) calls = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--idle-s") == 0) idle_s = std::atoi(argv[i + 1]);
    }
    Run run;
    run.dir = fs::temp_directory_path() / ("tpk-engine-bench-" + std::to_string(getpid()));
    run.runtime = run.dir / "runtime";
    run.state = run.dir / "engine.cfg";
    fs::create_directories(run.runtime);
    fs::permissions(run.runtime, fs::perms::owner_all);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // engine starts.
    std::ofstream(run.state) << "wpm = " << WPM << "\n";

    // The engine as a user starts it, in the foreground so that it stays this program's child.
    setenv("XDG_RUNTIME_DIR", run.runtime.c_str(), 1);
    const pid_t engine =
        spawn({engine_program, "--foreground", "--state", run.state.string()}, -1, -1);
    // Up to 500 waits of 10 ms, about 5 s, until the state file is held by the very process
    // spawned here.
    for (int i = 0; i < 500 && engine_holding(run.state) != engine; ++i) usleep(10'000);
    // The engine makes this directory, so the listing has to come after the wait above.
    for (const auto& e : fs::directory_iterator(run.runtime / "tapikeyer")) {
        if (e.is_socket()) run.socket = e.path();
    }
    sleep_until_ns(clock_ns() + 1000 * MS);
    const int64_t idle_ns = idle_s * 1000 * MS;
    std::printf("the engine and its link, %d s idle spells:\n", idle_s);
    std::printf("  the engine idle, alone:                  %6.2f wake-ups/s\n",
                wakeups(engine, idle_ns));
    round_trips(run, calls);
    for (const auto& [cols, rows] : {std::pair{80, 25}, std::pair{110, 32}}) {
        Subject s;
        if (!start_setup(s, setup, run, cols, rows)) continue;
        sleep_until_ns(clock_ns() + 1000 * MS);
        // Taken just before wakeups, which sleeps through the spell, so that both rates cover the
        // same stretch of time.
        const SwitchCount engine_count(engine);
        const double setup_rate = wakeups(s.pid, idle_ns);
        const double engine_rate =
            static_cast<double>(engine_count.since(engine)) * 1e9 / static_cast<double>(idle_ns);
        std::printf("  setup attached, idle, %3dx%d:            setup %6.2f/s  engine %6.2f/s\n",
                    cols, rows, setup_rate, engine_rate);
        if (cols == 110) keying(s, engine);
        s.write_text("q");
        s.settle(300 * MS, 2000 * MS);
        s.stop();
    }
    // The engine ends before its state and socket are removed from under it.
    end_child(engine);
    fs::remove_all(run.dir);
    return 0;
}
