// A library that writes to standard error on a thread of its own once the program has been up
// a while (TPK_TALKER_AFTER_MS), as a sound library does when its server goes away, or
// without end (TPK_TALKER_FLOOD). The tests preload it into tapikeyer.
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
        const bool flood = std::getenv("TPK_TALKER_FLOOD") != nullptr;
        std::thread([ms, flood] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::string said = "talker: mmap() failed\ntalker: cannot create wakeup pipe\n";
            [[maybe_unused]] ssize_t n = write(STDERR_FILENO, said.data(), said.size());
            // TPK_TALKER_FLOOD: then 64 KiB at a time for ever, as a library stuck in a loop.
            std::string chunk;
            while (flood && chunk.size() < 64 * 1024) chunk += "talker: flooding\n";
            while (flood) n = write(STDERR_FILENO, chunk.data(), chunk.size());
        }).detach();
    }
} talker;

}  // namespace
