// A library that writes to standard error on a thread of its own once the program has been up
// a while (TPK_TALKER_AFTER_MS), as a sound library does when its server goes away. The tests
// preload it into tapikeyer.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Talker {
    Talker() {
        const char* after = std::getenv("TPK_TALKER_AFTER_MS");
        // Only in the program itself, not in what starts it (setpriv, a shell).
        if (after == nullptr || std::string(program_invocation_short_name) != "tapikeyer") return;
        const int ms = std::atoi(after);
        std::thread([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::string said = "talker: mmap() failed\ntalker: cannot create wakeup pipe\n";
            [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, said.data(), said.size());
        }).detach();
    }
} talker;

}  // namespace
