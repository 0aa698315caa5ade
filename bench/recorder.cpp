/*
 * Runs parec as a child that writes raw sound into a pipe, while a reader thread turns the bytes
 * into samples and notes when each chunk arrived. The mutex guards the samples and chunks, which
 * that thread shares with the callers. Questions about tones search the samples for loud ones and
 * use the chunk times to place them on the steady clock. A recorder is started once before it is
 * asked, and stopped after.
 */
#include "recorder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "subjects.h"

namespace bench {
namespace {

int64_t ns_for(size_t samples) {
    return static_cast<int64_t>(samples) * 1'000'000'000 / RATE;
}

}  // namespace

bool Recorder::start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = spawn({"parec", "-d", "null.monitor", "--raw", "--format=s16le", "--rate=48000",
                  "--channels=1", "--latency-msec=2"},
                 -1, fds[1]);
    // With this copy of the write end left open, the reader would never see the end of the stream
    // when parec exits.
    close(fds[1]);
    fd_ = fds[0];
    // Room for 600 s, so that the vector does not grow and copy itself under the lock before then.
    samples_.reserve(size_t{RATE} * 600);
    reader_ = std::thread([this] { read_all(); });
    // The stream is up once samples flow.
    const int64_t until = clock_ns() + 5000 * MS;
    while (count() == 0 && clock_ns() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count() != 0;
}

void Recorder::stop() {
    // Ending parec closes the pipe's last writer, which ends the reader's loop; only then can join
    // return and the descriptor be closed.
    end_child(pid_);
    reader_.join();
    close(fd_);
}

size_t Recorder::count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
}

int64_t Recorder::start_of_recording_ns(int64_t near_ns) {
    int64_t t0 = INT64_MAX;
    for (const Chunk& c : chunks_) {
        if (c.arrival_ns < near_ns - 1000 * MS || c.arrival_ns > near_ns + 1000 * MS) continue;
        // A delay can only make this estimate later, so the smallest is nearest: 4800 samples by
        // 1100 ms give 1000 ms, by 1103 ms 1003 ms.
        t0 = std::min(t0, c.arrival_ns - ns_for(c.total));
    }
    return t0;
}

std::optional<Recorder::Tone> Recorder::tone_after(int64_t key_ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t t0 = start_of_recording_ns(key_ns);
    if (t0 == INT64_MAX) return std::nullopt;
    auto index = [&](int64_t t) {
        return static_cast<size_t>(std::max<int64_t>(0, (t - t0) * RATE / 1'000'000'000));
    };
    const size_t end = std::min(samples_.size(), index(key_ns + 500 * MS));
    // Starts 20 ms before the key because sample times are approximate, so an onset may come out
    // slightly negative.
    size_t k = index(key_ns - 20 * MS);
    while (k < end && std::abs(samples_[k]) < THRESHOLD) ++k;
    if (k >= end) return std::nullopt;
    size_t last = k;  // the last loud sample
    // RATE / 500 is 96 samples, 2 ms: the wave's own passes through zero do not end the tone.
    for (size_t i = k; i < samples_.size() && i - last < RATE / 500; ++i) {
        if (std::abs(samples_[i]) >= THRESHOLD) last = i;
    }
    return Tone{t0 + ns_for(k) - key_ns, ns_for(last + 1 - k)};
}

std::optional<int64_t> Recorder::quiet_since(int64_t quiet_ns, int64_t at_most_ns) {
    const int64_t until = clock_ns() + at_most_ns;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Ends as the count of samples up to the last loud one, or 0 when none was loud, which
            // gives the recording's start.
            size_t last = samples_.size();
            while (last > 0 && std::abs(samples_[last - 1]) < THRESHOLD) --last;
            if (ns_for(samples_.size() - last) >= quiet_ns) {
                const int64_t t0 = start_of_recording_ns(clock_ns());
                if (t0 != INT64_MAX) return t0 + ns_for(last);
            }
        }
        if (clock_ns() >= until) return std::nullopt;
        // Sleeps outside the lock's block, so the reader can add samples meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void Recorder::read_all() {
    unsigned char buffer[8192];
    std::vector<unsigned char> odd;
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        // Taken before the lock, so that waiting for it does not make the chunk look late.
        const int64_t at = clock_ns();
        if (got <= 0) return;
        odd.insert(odd.end(), buffer, buffer + got);
        std::lock_guard<std::mutex> lock(mutex_);
        size_t i = 0;
        for (; i + 1 < odd.size(); i += 2) {
            // The low byte comes first, and the cast restores the sign: 0xFF 0xFF becomes -1.
            samples_.push_back(static_cast<int16_t>(odd[i] | odd[i + 1] << 8));
        }
        // A read may end in mid-sample: of 5 bytes, 4 make two samples and the last waits for the
        // next read.
        odd.erase(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(i));
        chunks_.push_back({at, samples_.size()});
    }
}

}  // namespace bench
