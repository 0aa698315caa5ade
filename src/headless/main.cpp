#include <csignal>
#include <iostream>

#include "headless/runner.h"

int main(int argc, char** argv) {
    // Over a file-size limit a write must fail (EFBIG) like any other, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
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
