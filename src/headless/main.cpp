#include <csignal>
#include <initializer_list>
#include <iostream>

#include "enginehost/settings_lock.h"
#include "headless/runner.h"

namespace {

// Asked to end, the run takes its lock file with it; then it ends as the signal would.
void ending(int sig) {
    enginehost::SettingsLock::release_all_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write must fail (EFBIG) like any other, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the run stays ignored.
        if (std::signal(sig, ending) == SIG_IGN) std::signal(sig, SIG_IGN);
    }
    // The others that end a process unanswered, where whoever started the run left them so
    // (a profiler keeps its SIGPROF).
    for (const int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGSTKFLT,
                          SIGTRAP, SIGSYS}) {
        if (const auto was = std::signal(sig, ending); was != SIG_DFL) std::signal(sig, was);
    }
    headless::Options options;
    bool help = false;
    bool version = false;
    std::string error;
    if (!headless::parse_options(argc, argv, options, help, version, error)) {
        std::cerr << "tapikeyer-headless: " << error << "\nTry 'tapikeyer-headless --help'.\n";
        return 2;
    }
    if (help) {
        std::cout << headless::usage();
        return 0;
    }
    if (version) {
        std::cout << headless::version_text();
        return 0;
    }
    return headless::run(options, std::cout, std::cerr);
}
