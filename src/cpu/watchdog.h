// A watchdog on the calling thread's processor time for a program on Unicorn. At the end of
// every slice it asks a verdict, in the signal handler, and stops the engine for good when
// the verdict says so. It never stops the engine to let it go on: Unicorn 2.0.1 resumes an
// engine stopped between two instructions' stores at a stale IP, so a stop-and-resume would
// run part of an instruction twice. A program that waits (asleep in a seam hook) uses no
// processor time: the watchdog then wakes nobody.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>

namespace cpu {

class Watchdog {
  public:
    // Called in the signal handler, so async-signal-safe: 0 lets the program go on, anything
    // else ends it and is kept for verdict().
    using Verdict = int (*)(void* context);

    Watchdog() = default;
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // One watchdog runs at a time in the process. False with the system's reason.
    bool start(uc_engine* uc, uint64_t slice_ns, Verdict judge, void* context, std::string& error);
    void stop();
    // What ended the program, or 0.
    static int verdict();

  private:
    bool running_ = false;
    void* timer_ = nullptr;
};

}  // namespace cpu
