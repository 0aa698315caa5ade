// What a running process costs, read from /proc: its CPU time, its threads' context switches,
// its resident memory and the shared objects it has mapped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

namespace bench {

// User and system time of all its threads, those that ended included.
int64_t cpu_ns(pid_t pid);

// Context switches, voluntary and not, per thread: a thread's wake-ups.
class SwitchCount {
  public:
    explicit SwitchCount(pid_t pid);
    // Since the count was made: the threads there then, and those that came since.
    int64_t since(pid_t pid) const;

  private:
    static std::map<pid_t, int64_t> read(pid_t pid);
    std::map<pid_t, int64_t> at_start_;
};

int64_t resident_kib(pid_t pid);
int shared_objects(pid_t pid);

}  // namespace bench
