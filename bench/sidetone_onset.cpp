// Key to sidetone onset at a real sound server: a keying key written to tapikeyer's terminal
// (on its test screen) against the same dot written to Debian's cw, both playing through the
// server's null sink, recorded from its monitor by parec, in one run.
//
// Each chunk parec hands over is stamped on arrival; sample k of the recording is placed at
// t0 + k / rate, t0 the smallest (arrival - samples so far / rate) over the chunks near the key
// (the chunk that came soonest after it was rendered). Onset is the first sample past a small
// threshold; resolution is about +-2 ms. "Warm" keys follow a tone by under a second, "cold"
// ones come after several seconds of silence (tapikeyer has closed its stream by then).
//
// Usage: bench_sidetone_onset TAPIKEYER [--warm N] [--cold N] [--each] (--each prints every
// key's onset and tone length, tapikeyer's first, then cw's); the server is the one that
// PULSE_SERVER or XDG_RUNTIME_DIR names (tools/bench-sidetone starts one).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 48000;
constexpr int THRESHOLD = 100;  // 0.3% of full scale: under 0.5 ms into either program's edge
constexpr int64_t MS = 1'000'000;
constexpr int64_t WARM_GAP_NS = 700 * MS;
constexpr int64_t COLD_GAP_NS = 5000 * MS;  // tapikeyer's stream closes 3 s after a tone

int64_t clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void sleep_until_ns(int64_t t) {
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(t)));
}

// A child with its standard input on `in` and its output on `out` (or thrown away).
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
    _exit(127);
}

void end_child(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// What parec records from the null sink's monitor, with each chunk's arrival.
class Recorder {
  public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = spawn({"parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=48000",
                      "--channels=1", "--latency-msec=2"},
                     -1, fds[1]);
        close(fds[1]);
        fd_ = fds[0];
        samples_.reserve(size_t{RATE} * 600);
        reader_ = std::thread([this] { read_all(); });
        // The stream is up once samples flow.
        const int64_t until = clock_ns() + 5000 * MS;
        while (count() == 0 && clock_ns() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count() != 0;
    }
    void stop() {
        end_child(pid_);
        reader_.join();
        close(fd_);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size();
    }
    struct Tone {
        int64_t onset_ns;   // after the key
        int64_t length_ns;  // to the first silence of 2 ms: a gap in the stream ends it early
    };
    // The first tone after the key, or nothing when none starts within half a second.
    std::optional<Tone> tone_after(int64_t key_ns) {
        std::lock_guard<std::mutex> lock(mutex_);
        int64_t t0 = INT64_MAX;
        for (const Chunk& c : chunks_) {
            if (c.arrival_ns < key_ns - 1000 * MS || c.arrival_ns > key_ns + 1000 * MS) continue;
            t0 = std::min(t0, c.arrival_ns - static_cast<int64_t>(c.total) * 1'000'000'000 / RATE);
        }
        if (t0 == INT64_MAX) return std::nullopt;
        auto index = [&](int64_t t) {
            return static_cast<size_t>(std::max<int64_t>(0, (t - t0) * RATE / 1'000'000'000));
        };
        auto ns = [](size_t samples) {
            return static_cast<int64_t>(samples) * 1'000'000'000 / RATE;
        };
        const size_t end = std::min(samples_.size(), index(key_ns + 500 * MS));
        size_t k = index(key_ns - 20 * MS);
        while (k < end && std::abs(samples_[k]) < THRESHOLD) ++k;
        if (k >= end) return std::nullopt;
        size_t last = k;  // the last loud sample
        for (size_t i = k; i < samples_.size() && i - last < RATE / 500; ++i) {
            if (std::abs(samples_[i]) >= THRESHOLD) last = i;
        }
        return Tone{t0 + ns(k) - key_ns, ns(last + 1 - k)};
    }

  private:
    struct Chunk {
        int64_t arrival_ns;
        size_t total;  // samples so far, this chunk's included
    };

    void read_all() {
        unsigned char buffer[8192];
        std::vector<unsigned char> odd;
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            const int64_t at = clock_ns();
            if (got <= 0) return;
            odd.insert(odd.end(), buffer, buffer + got);
            std::lock_guard<std::mutex> lock(mutex_);
            size_t i = 0;
            for (; i + 1 < odd.size(); i += 2) {
                samples_.push_back(static_cast<int16_t>(odd[i] | odd[i + 1] << 8));
            }
            odd.erase(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(i));
            chunks_.push_back({at, samples_.size()});
        }
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<Chunk> chunks_;
};

// A program that takes keys on `fd` and whose output is read and thrown away.
struct Subject {
    pid_t pid = -1;
    int fd = -1;
    std::string key;
    std::atomic<int64_t> last_output_ns{0};
    std::thread drain;

    void start_draining() {
        drain = std::thread([this] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) last_output_ns.store(clock_ns());
        });
    }
    // Until it has written nothing for `quiet_ns`.
    void settle(int64_t quiet_ns, int64_t at_most_ns) {
        const int64_t until = clock_ns() + at_most_ns;
        while (clock_ns() < until && clock_ns() - last_output_ns.load() < quiet_ns) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int64_t press() {
        const int64_t at = clock_ns();
        if (write(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return -1;
        return at;
    }
    void stop() {
        end_child(pid);
        if (drain.joinable()) drain.join();  // the terminal's reads fail once its program ends
        close(fd);
    }
};

bool start_tapikeyer(Subject& s, const std::string& program, const fs::path& dir) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const std::string state = (dir / "engine.cfg").string();
    s.pid = forkpty(&s.fd, nullptr, nullptr, &size);
    if (s.pid < 0) return false;
    if (s.pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        execl(program.c_str(), program.c_str(), "--no-panel", "--state", state.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    s.start_draining();
    s.settle(500 * MS, 10'000 * MS);  // the form, then the look for the device
    s.key = "T";                      // the test screen
    s.press();
    s.settle(500 * MS, 5000 * MS);
    s.key = ";";  // the default keying key
    return true;
}

bool start_cw(Subject& s, uint16_t hz) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // Its reading of its input and its sound are what is measured: the echo goes nowhere.
    s.pid = spawn({"cw", "--system=pulseaudio", "--tone=" + std::to_string(hz), "--noecho"}, fds[0],
                  -1);
    close(fds[0]);
    s.fd = fds[1];
    s.key = "e";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
}

struct Figures {
    std::vector<double> warm_ms, cold_ms, length_ms;
    int missed = 0;
};

void key_rounds(Subject& s, Recorder& rec, int warm, int cold, bool each, Figures& f,
                std::mt19937& rng) {
    // A random phase against the audio period, so that no one place in it is measured.
    std::uniform_int_distribution<int64_t> jitter(0, 37 * MS);
    std::vector<std::pair<int64_t, bool>> keys;
    int64_t at = clock_ns() + 200 * MS;
    // Each cold key is followed by its share of the warm ones, which find the stream it opened.
    for (int i = 0, w = 0; i < cold || w < warm; ++i) {
        if (i < cold) {
            at += COLD_GAP_NS + jitter(rng);
            sleep_until_ns(at);
            keys.emplace_back(s.press(), false);
        }
        for (const int until = i + 1 >= cold ? warm : warm * (i + 1) / cold; w < until; ++w) {
            at += WARM_GAP_NS + jitter(rng);
            sleep_until_ns(at);
            keys.emplace_back(s.press(), true);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (const auto& [key_ns, is_warm] : keys) {
        const auto tone = rec.tone_after(key_ns);
        if (!tone) {
            ++f.missed;
            continue;
        }
        (is_warm ? f.warm_ms : f.cold_ms).push_back(static_cast<double>(tone->onset_ns) / 1e6);
        if (each) {
            std::printf("  %s key: onset %5.1f ms, tone %5.1f ms\n", is_warm ? "warm" : "cold",
                        static_cast<double>(tone->onset_ns) / 1e6,
                        static_cast<double>(tone->length_ns) / 1e6);
        }
        f.length_ms.push_back(static_cast<double>(tone->length_ns) / 1e6);
    }
}

void print_row(const char* name, const char* stream, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("  %-10s %-5s no onset found\n", name, stream);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-10s %-5s median %5.1f ms  max %5.1f ms  min %5.1f ms  (%zu keys)\n", name,
                stream, ms[ms.size() / 2], ms.back(), ms.front(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_sidetone_onset TAPIKEYER [--warm N] [--cold N] [--each]\n");
        return 2;
    }
    const std::string program = argv[1];
    int warm = 30, cold = 10;
    bool each = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--each") == 0) each = true;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--warm") == 0) warm = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--cold") == 0) cold = std::atoi(argv[i + 1]);
    }
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/sidetone-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path dir = pattern;

    Recorder rec;
    if (!rec.start()) {
        std::fprintf(stderr, "parec records nothing: is the server up, with a null sink?\n");
        fs::remove_all(dir);
        return 1;
    }
    std::mt19937 rng(14);
    Subject tapikeyer;
    Subject cw;
    Figures tk, c;
    if (start_tapikeyer(tapikeyer, program, dir)) {
        key_rounds(tapikeyer, rec, warm, cold, each, tk, rng);
        tapikeyer.stop();
    }
    if (start_cw(cw, 250)) {
        key_rounds(cw, rec, warm, cold, each, c, rng);
        cw.stop();
    }
    rec.stop();
    fs::remove_all(dir);

    std::printf("key to sidetone onset at the sound server (threshold %d, 48 kHz):\n", THRESHOLD);
    print_row("tapikeyer", "warm", tk.warm_ms);
    print_row("tapikeyer", "cold", tk.cold_ms);
    print_row("cw", "warm", c.warm_ms);
    print_row("cw", "cold", c.cold_ms);
    // A dot at 12 wpm is 100 ms and the edge's tail under the threshold a little less: a
    // shorter tone lost samples on the way (an underrun).
    for (const auto& [name, f] : {std::pair{"tapikeyer", &tk}, std::pair{"cw", &c}}) {
        if (f->length_ms.empty()) continue;
        const auto [shortest, longest] =
            std::minmax_element(f->length_ms.begin(), f->length_ms.end());
        std::printf("  %-10s tone length %5.1f to %5.1f ms\n", name, *shortest, *longest);
    }
    if (tk.missed + c.missed != 0) {
        std::printf("  keys without a tone: tapikeyer %d, cw %d\n", tk.missed, c.missed);
    }
    return 0;
}
