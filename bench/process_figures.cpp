/*
 * Turns the text that Linux keeps under /proc for a process into plain numbers. CPU time comes
 * from the stat line, memory and switches from named status fields, and the library count from the
 * memory map. A SwitchCount holds a snapshot per thread from its construction, and since reads
 * again and adds up the differences. A process already gone when a read begins gives 0.
 */
#include "process_figures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace bench {
namespace {

std::string proc(pid_t pid, const std::string& name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

// The number after `field:` in a status file, or 0.
int64_t status_field(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Matching at the start of the line keeps "voluntary_ctxt_switches" from finding the
        // "nonvoluntary" line. stoll skips the blanks and stops at the unit, so "VmRSS:  5120 kB"
        // gives 5120.
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return 0;
}

}  // namespace

int64_t cpu_ns(pid_t pid) {
    std::ifstream in(proc(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may hold blanks and parentheses; the fields after it are plain.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // The text now begins at field 3, the state; skipping 3 to 13 leaves user time (14) and system
    // time (15) next.
    for (int i = 3; i < 14; ++i) fields >> skip;
    int64_t user = 0, system = 0;
    fields >> user >> system;
    // Both are in clock ticks: at 100 ticks a second, one tick is 10,000,000 ns.
    return (user + system) * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

SwitchCount::SwitchCount(pid_t pid) : at_start_(read(pid)) {}

std::map<pid_t, int64_t> SwitchCount::read(pid_t pid) {
    std::map<pid_t, int64_t> counts;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(proc(pid, "task"), ec)) {
        const std::string status = task.path() / "status";
        counts[std::stoi(task.path().filename())] =
            status_field(status, "voluntary_ctxt_switches") +
            status_field(status, "nonvoluntary_ctxt_switches");
    }
    return counts;
}

int64_t SwitchCount::since(pid_t pid) const {
    int64_t total = 0;
    for (const auto& [task, count] : read(pid)) {
        const auto before = at_start_.find(task);
        // A thread that came later counts from 0: with {7: 10} before and {7: 15, 8: 3} now, the
        // total is 8. A thread that has ended drops out.
        total += count - (before == at_start_.end() ? 0 : before->second);
    }
    return total;
}

int64_t resident_kib(pid_t pid) {
    return status_field(proc(pid, "status"), "VmRSS");
}

int shared_objects(pid_t pid) {
    std::ifstream in(proc(pid, "maps"));
    std::set<std::string> objects;
    std::string line;
    while (std::getline(in, line)) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
            // A library is mapped in several pieces; the set keeps its path once.
            objects.insert(line.substr(slash));
        }
    }
    return static_cast<int>(objects.size());
}

}  // namespace bench
