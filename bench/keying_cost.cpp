// What keying costs at a real sound server: tapikeyer (setup and its engine, two processes,
// counted together) keying PARIS at 30 WPM on its test screen
// (a press a dot or a dash, at the times a keyer would press) against Debian's cw sounding the
// same words at the same speed, in turns, each started anew for each turn. For each: its CPU
// while it keys and the server's meanwhile; its wake-ups (context switches of all its threads)
// a second from 0.3 s to 3 s after the last tone it sounded (found in the null sink's
// recording; tapikeyer sounds each letter it types as well), while a stream may still be open;
// its resident memory and shared objects after the tones.
//
// Usage: bench_keying_cost TAPIKEYER [--turns N] [--words N] [--server PID]
// (tools/bench-sidetone starts the server and runs this after the onsets).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "process_figures.h"
#include "recorder.h"
#include "subjects.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

constexpr int WPM = 30;
constexpr int64_t DOT_NS = 1200 * MS / WPM;
constexpr int64_t AFTER_NS = 3000 * MS;
constexpr int64_t QUIET_NS = 300 * MS;

struct Turn {
    double cpu_percent = 0;        // of one core, while keying
    double server_percent = 0;     // the sound server's, meanwhile
    double switches_a_second = 0;  // in the 3 s after the last tone
    double resident_mib = 0;       // after the tones
    int objects = 0;
};

Turn measure(Subject& s, Recorder& rec, pid_t server, int words, bool is_cw) {
    const auto [presses, length_ns] = paris_presses(words, DOT_NS);
    const int64_t start = clock_ns() + 100 * MS;
    sleep_until_ns(start);
    // tapikeyer's costs are setup's and its engine's together.
    auto cpu = [&s] { return cpu_ns(s.pid) + (s.engine > 0 ? cpu_ns(s.engine) : 0); };
    const int64_t cpu0 = cpu();
    const int64_t server0 = server > 0 ? cpu_ns(server) : 0;
    if (is_cw) {
        std::string text;
        for (int w = 0; w < words; ++w) text += "paris ";
        s.write_text(text + "\n");
    } else {
        for (const auto& [offset, key] : presses) {
            sleep_until_ns(start + offset);
            s.write_text(std::string(1, key));
        }
    }
    const int64_t end = start + length_ns;
    sleep_until_ns(end);
    Turn t;
    const double keyed_ns = static_cast<double>(clock_ns() - start);
    t.cpu_percent = 100.0 * static_cast<double>(cpu() - cpu0) / keyed_ns;
    if (server > 0)
        t.server_percent = 100.0 * static_cast<double>(cpu_ns(server) - server0) / keyed_ns;
    const auto last_tone = rec.quiet_since(QUIET_NS, 20'000 * MS);
    const SwitchCount switches(s.pid);
    const SwitchCount engine_switches(s.engine > 0 ? s.engine : s.pid);
    const int64_t from = clock_ns();
    sleep_until_ns(last_tone.value_or(from) + AFTER_NS);
    const int64_t woken =
        switches.since(s.pid) + (s.engine > 0 ? engine_switches.since(s.engine) : 0);
    t.switches_a_second = static_cast<double>(woken) * 1e9 /
                          static_cast<double>(std::max<int64_t>(clock_ns() - from, MS));
    t.resident_mib =
        static_cast<double>(resident_kib(s.pid) + (s.engine > 0 ? resident_kib(s.engine) : 0)) /
        1024.0;
    t.objects = shared_objects(s.pid) + (s.engine > 0 ? shared_objects(s.engine) : 0);
    return t;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void print(const char* name, const std::vector<Turn>& turns) {
    auto column = [&](double Turn::*field) {
        std::vector<double> v;
        for (const Turn& t : turns) v.push_back(t.*field);
        return v;
    };
    const auto cpu = column(&Turn::cpu_percent);
    const auto switches = column(&Turn::switches_a_second);
    std::printf(
        "  %-10s cpu %5.1f %% (%4.1f-%4.1f)  server %5.1f %%  wake-ups %6.0f/s (%.0f-%.0f)"
        "  resident %5.2f MiB  %d objects\n",
        name, median(cpu), *std::min_element(cpu.begin(), cpu.end()),
        *std::max_element(cpu.begin(), cpu.end()), median(column(&Turn::server_percent)),
        median(switches), *std::min_element(switches.begin(), switches.end()),
        *std::max_element(switches.begin(), switches.end()), median(column(&Turn::resident_mib)),
        turns.back().objects);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_keying_cost TAPIKEYER [--turns N] [--words N] [--server PID]\n");
        return 2;
    }
    const std::string program = argv[1];
    int turns = 3, words = 7;
    pid_t server = -1;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--turns") == 0) turns = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--words") == 0) words = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--server") == 0) server = std::atoi(argv[i + 1]);
    }
    fs::path dir;
    Recorder rec;
    if (!start_run("keying-bench", dir, rec)) return 1;
    std::vector<Turn> tk, c;
    for (int turn = 0; turn < turns; ++turn) {
        Subject tapikeyer;
        if (start_tapikeyer(tapikeyer, program, dir, WPM)) {
            if (tapikeyer.engine <= 0)
                std::fprintf(stderr, "no engine found beside tapikeyer: its costs are left out\n");
            tk.push_back(measure(tapikeyer, rec, server, words, false));
            tapikeyer.stop();
        }
        Subject cw;
        if (start_cw(cw, 250, WPM)) {
            c.push_back(measure(cw, rec, server, words, true));
            cw.stop();
        }
    }
    rec.stop();
    fs::remove_all(dir);
    if (tk.empty() || c.empty()) return 1;
    std::printf("keying PARIS at %d WPM for %.1f s, %d turns each, medians (min-max):\n", WPM,
                static_cast<double>(paris_presses(words, DOT_NS).second) / 1e9, turns);
    print("tapikeyer", tk);
    print("cw", c);
    return 0;
}
