// Key to sidetone onset at a real sound server: a keying key written to tapikeyer's terminal
// (on its test screen) against the same dot written to Debian's cw, both playing through the
// server's null sink, recorded from its monitor by parec, in one run.
//
// Onset is the first sample past a small threshold (recorder.h: its time is known to about
// +-2 ms). "Warm" keys follow a tone by under a second, "cold"
// ones come after several seconds of silence (tapikeyer has closed its stream by then).
//
// Usage: bench_sidetone_onset TAPIKEYER [--warm N] [--cold N] [--each] (--each prints every
// key's onset and tone length, tapikeyer's first, then cw's); the server is the one that
// PULSE_SERVER or XDG_RUNTIME_DIR names (tools/bench-sidetone starts one).
#include <signal.h>
#include <stdlib.h>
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

#include "recorder.h"
#include "subjects.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

constexpr int64_t WARM_GAP_NS = 700 * MS;
constexpr int64_t COLD_GAP_NS = 5000 * MS;  // tapikeyer's stream closes 3 s after a tone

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
    fs::path dir;
    Recorder rec;
    if (!start_run("sidetone-bench", dir, rec)) return 1;
    std::mt19937 rng(14);
    Subject tapikeyer;
    Subject cw;
    Figures tk, c;
    if (start_tapikeyer(tapikeyer, program, dir, 12)) {
        key_rounds(tapikeyer, rec, warm, cold, each, tk, rng);
        tapikeyer.stop();
    }
    if (start_cw(cw, 250, 12)) {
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
