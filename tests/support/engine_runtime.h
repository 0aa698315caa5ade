// A runtime folder of a test's own, for the engines that the programs it starts start in
// turn (tapikeyer starts one where none runs, and it outlives them): each test sees only its
// own engines, and every one is stopped when the folder goes.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "enginelink/ask.h"

namespace support {

class EngineRuntime {
  public:
    EngineRuntime() {
        std::string name = std::filesystem::temp_directory_path() / "tpk-runtime-XXXXXX";
        if (mkdtemp(name.data()) != nullptr) dir_ = name;
    }
    ~EngineRuntime() {
        stop_all();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    EngineRuntime(const EngineRuntime&) = delete;
    EngineRuntime& operator=(const EngineRuntime&) = delete;

    // What XDG_RUNTIME_DIR is for the programs the test starts.
    const std::string& dir() const { return dir_; }
    // Where the engines answer: one socket a settings file.
    std::string folder() const { return dir_ + "/tapikeyer"; }

    // Stops every engine answering there and waits until each has ended; one that does not
    // answer this user (another account's) is ended by its signal.
    void stop_all() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
            if (!entry.is_socket(ec)) continue;
            std::string error;
            enginelink::ask_stop(entry.path(), 10000, error);
        }
        for (const pid_t pid : engines_here()) kill(pid, SIGTERM);
        for (int i = 0; i < 200 && !engines_here().empty(); ++i) usleep(25'000);
        for (const pid_t pid : engines_here()) kill(pid, SIGKILL);
    }

    // The status of the engine answering there (the first one found); empty for none.
    std::string status() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
            if (!entry.is_socket(ec)) continue;
            std::string text;
            std::string error;
            if (enginelink::ask_status(entry.path(), text, error) == enginelink::Asked::answered)
                return text;
        }
        return {};
    }
    // Its process; 0 for none.
    pid_t engine_pid() const {
        const std::string text = status();
        const std::string lead = "engine: process ";
        return text.starts_with(lead) ? static_cast<pid_t>(std::atol(text.c_str() + lead.size()))
                                      : 0;
    }

  private:
    // The engines whose runtime folder this is, by their environment.
    std::vector<pid_t> engines_here() const {
        std::vector<pid_t> found;
        if (dir_.empty()) return found;
        const std::string want = "XDG_RUNTIME_DIR=" + dir_;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream comm(entry.path() / "comm");
            std::string command;
            std::getline(comm, command);
            if (command != "tapikeyer-engin") continue;
            std::ifstream environ(entry.path() / "environ");
            std::string variable;
            while (std::getline(environ, variable, '\0')) {
                if (variable == want) found.push_back(static_cast<pid_t>(std::stol(name)));
            }
        }
        return found;
    }

    std::string dir_;
};

}  // namespace support
