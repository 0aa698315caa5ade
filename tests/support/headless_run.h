// Runs the headless runner as a separate process, the way a person or a script would, and
// compares what it prints with golden text files.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pcmodel/cp437.h"

extern char** environ;

namespace support {

struct HeadlessRun {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;
    std::string err;
    std::map<std::string, std::string> dumps;  // "== name" sections of out, by name
};

inline std::map<std::string, std::string> split_dumps(const std::string& out) {
    std::map<std::string, std::string> dumps;
    std::istringstream in(out);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            name = line.substr(3);
            dumps[name];
        } else if (!name.empty()) {
            dumps[name] += line + '\n';
        }
    }
    return dumps;
}

// Runs TAPIKEYER_HEADLESS with the arguments; stdout and stderr are read together so that
// neither pipe can fill up and stall the child. A `shell_setup` (such as "ulimit -f 0") runs
// in a shell that then becomes the runner.
inline HeadlessRun run_headless(const std::vector<std::string>& arguments,
                                const std::string& shell_setup = "") {
    HeadlessRun run;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);

    std::vector<std::string> texts{TAPIKEYER_HEADLESS};
    if (!shell_setup.empty()) {
        texts.insert(texts.begin(), {"/bin/sh", "-c", shell_setup + "; exec \"$0\" \"$@\""});
    }
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << spawned;
        close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.dumps = split_dumps(run.out);
    return run;
}

// The command line, for failure messages.
inline std::string command_line(const std::vector<std::string>& arguments) {
    std::string out = "tapikeyer-headless";
    for (const std::string& a : arguments) out += " '" + a + "'";
    return out;
}

// The text screen and its attributes from the "screen" and "attrs" dumps, as CP437 codes.
class Screen {
  public:
    static constexpr int COLUMNS = 80;
    static constexpr int ROWS = 25;

    Screen() = default;
    explicit Screen(const HeadlessRun& run) : Screen(run.dumps) {}
    explicit Screen(const std::map<std::string, std::string>& dumps) {
        const auto screen = dumps.find("screen");
        const auto attrs = dumps.find("attrs");
        if (screen != dumps.end()) parse_screen(screen->second);
        if (attrs != dumps.end()) parse_attrs(attrs->second);
    }

    uint8_t ch(int col, int row) const { return chars_[index(col, row)]; }
    uint8_t attr(int col, int row) const { return attrs_[index(col, row)]; }
    // Characters of columns from..to of a row; CP437 codes above 126 as themselves.
    std::string text(int row, int from = 0, int to = COLUMNS - 1) const {
        std::string out;
        for (int col = from; col <= to; ++col) out += static_cast<char>(ch(col, row));
        return out;
    }
    bool complete() const { return complete_; }

  private:
    static size_t index(int col, int row) { return static_cast<size_t>(row * COLUMNS + col); }

    void parse_screen(const std::string& dump) {
        std::istringstream in(dump);
        std::string line;
        int row = 0;
        while (std::getline(in, line) && row < ROWS) {
            int col = 0;
            for (size_t at = 0; at < line.size() && col < COLUMNS; ++col) {
                const char32_t code_point = next_utf8(line, at);
                uint8_t code = 0;
                if (!pcmodel::unicode_to_cp437(code_point, code)) code = '?';
                chars_[index(col, row)] = code;
            }
            if (col != COLUMNS) return;
            ++row;
        }
        complete_ = row == ROWS;
    }

    void parse_attrs(const std::string& dump) {
        std::istringstream in(dump);
        for (int row = 0; row < ROWS; ++row) {
            for (int col = 0; col < COLUMNS; ++col) {
                unsigned value = 0;
                if (!(in >> std::hex >> value)) {
                    complete_ = false;
                    return;
                }
                attrs_[index(col, row)] = static_cast<uint8_t>(value);
            }
        }
    }

    static char32_t next_utf8(const std::string& s, size_t& at) {
        const auto b = static_cast<uint8_t>(s[at++]);
        int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t cp = more == 0 ? b : b & (0x3F >> more);
        while (more-- > 0 && at < s.size()) cp = cp << 6 | (static_cast<uint8_t>(s[at++]) & 0x3F);
        return cp;
    }

    uint8_t chars_[COLUMNS * ROWS] = {};
    uint8_t attrs_[COLUMNS * ROWS] = {};
    bool complete_ = false;
};

// The engine trace with the count of each run of status polls left out: how often the
// program polls while it waits for a key depends on the runner's typing pace, not on it.
inline std::string steady_trace(const std::string& trace) {
    std::istringstream in(trace);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("ENG_GET_STATUS ", 0) == 0) {
            const size_t repeat = line.rfind(" x");
            if (repeat != std::string::npos && repeat > line.find("->")) line.resize(repeat);
        }
        out += line + '\n';
    }
    return out;
}

// The trace lines, one engine call each (repeats not expanded).
inline std::vector<std::string> trace_lines(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(steady_trace(trace));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::string golden_path(const std::string& name) {
    return std::string(TAPIKEYER_GOLDEN_DIR) + "/" + name;
}

// CP437 bytes for a failure message: printable ASCII as it is, everything else as \xHH.
inline std::string printable(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b >= 32 && b < 127) {
            out += ch;
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    }
    return out;
}

// The golden file's text; empty when there is none.
inline std::string read_golden(const std::string& name) {
    std::ifstream file(golden_path(name), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The named dumps of a run in the runner's own layout, for a golden file.
inline std::string dump_text(const HeadlessRun& run, const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        const auto found = run.dumps.find(name);
        const std::string text = found == run.dumps.end() ? "" : found->second;
        out += "== " + name + "\n" + (name == "trace" ? steady_trace(text) : text);
    }
    return out;
}

// Compares text with the golden file; with UPDATE_GOLDEN=1 in the environment the file is
// written instead. On a difference both versions are printed, with the first differing line.
inline bool matches_golden(const std::string& name, const std::string& actual) {
    const std::string path = golden_path(name);
    const char* update = std::getenv("UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream file(path, std::ios::binary);
        file << actual;
        if (!file) {
            ADD_FAILURE() << "cannot write " << path;
            return false;
        }
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "no golden file " << path << " (UPDATE_GOLDEN=1 writes it)";
        return false;
    }
    std::ostringstream expected;
    expected << file.rdbuf();
    if (expected.str() == actual) return true;

    std::istringstream a(expected.str()), b(actual);
    std::string la, lb;
    int line = 1;
    while (true) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) break;
        if (!more_a || !more_b || la != lb) break;
        ++line;
    }
    ADD_FAILURE() << "differs from " << path << " first at line " << line << "\n--- golden\n"
                  << expected.str() << "--- actual\n"
                  << actual;
    return false;
}

}  // namespace support
