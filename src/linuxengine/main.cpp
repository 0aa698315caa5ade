// tapikeyer-engine: the keying engine, resident on Linux. It goes into the background once it
// holds its settings file and answers on its socket, as the DOS engine goes resident, and
// stays until it is stopped.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "enginehost/printable.h"
#include "enginehost/settings_lock.h"
#include "enginelink/ask.h"
#include "enginelink/paths.h"
#include "enginelink/socket_io.h"
#include "linuxengine/daemon.h"
#include "linuxengine/engine_command.h"
#include "terminal/signals.h"

#ifndef TAPIKEYER_VERSION
#define TAPIKEYER_VERSION "0.90"
#endif

namespace {

constexpr int STOP_WAIT_MS = 10000;
// A log that grew past this is begun anew at the next start.
constexpr off_t LOG_LIMIT = 1 << 20;

using enginehost::printable;

// Bound and listening at `path`; a socket there that no engine answers on is one that died
// and is replaced. -1 with a message otherwise.
int listen_at(const std::string& path, std::string& error) {
    if (enginelink::engine_answers(path)) {
        error = "an engine answers at " + printable(path, 0) + " already";
        return -1;
    }
    unlink(path.c_str());
    sockaddr_un addr{};
    int dir_fd = -1;
    if (!enginelink::socket_address(path, addr, dir_fd)) {
        error = "cannot answer at " + printable(path, 0) + ": " + std::strerror(errno);
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 8) != 0) {
        error = "cannot answer at " + printable(path, 0) + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        if (dir_fd >= 0) close(dir_fd);
        return -1;
    }
    if (dir_fd >= 0) close(dir_fd);
    return fd;
}

// Removes the socket if it is still the one this engine bound.
void remove_socket(const std::string& path, const struct stat& bound) {
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
        unlink(path.c_str());
}

// Into the background: the caller waits on the pipe for the engine's first word, which the
// engine writes once it is ready (or why it cannot be), and ends with its status.
int detach(int& tell_fd) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child > 0) {
        close(p[1]);
        std::string said;
        char buf[512];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) said.append(buf, static_cast<size_t>(n));
        }
        if (said.empty()) {
            std::cerr << "tapikeyer-engine: the engine ended before it was ready\n";
            std::_Exit(1);
        }
        const int status = said[0] - '0';
        std::cerr << said.substr(1);
        std::_Exit(status);
    }
    close(p[0]);
    // Nothing of its caller's stays open in it (a test's pipe, a terminal): only the pipe
    // its first word goes down.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != p[1]) close(fd);
    }
    setsid();
    // Not a session leader, so that no terminal it opens becomes its own.
    const pid_t grandchild = fork();
    if (grandchild < 0) std::_Exit(1);
    if (grandchild > 0) std::_Exit(0);
    tell_fd = p[1];
    // Its paths are absolute by now; the folder it was started in may go.
    if (chdir("/") != 0) return -1;
    return 0;
}

// The word to the waiting caller: a status digit and the text to show.
void tell(int& tell_fd, int status, const std::string& text) {
    if (tell_fd < 0) {
        std::cerr << text;
        return;
    }
    const std::string word = std::to_string(status) + text;
    ssize_t ignored = write(tell_fd, word.data(), word.size());
    (void)ignored;
    close(tell_fd);
    tell_fd = -1;
}

void log_into(const std::string& log_path) {
    struct stat st {};
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW |
                      (stat(log_path.c_str(), &st) == 0 && st.st_size > LOG_LIMIT ? O_TRUNC : 0);
    const int log = open(log_path.c_str(), flags, 0600);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
    }
    dup2(log >= 0 ? log : null, STDERR_FILENO);
    if (log >= 0) close(log);
    if (null >= 0) close(null);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    const passwd* account = getpwuid(getuid());
    const terminal::Environment env{std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                                    account != nullptr ? account->pw_dir : nullptr};
    linuxengine::EngineCommand command;
    std::string error;
    if (!linuxengine::parse_engine_command(argc, argv, env, command, error)) {
        std::cerr << "tapikeyer-engine: " << error << "\nTry 'tapikeyer-engine --help'.\n";
        return 2;
    }
    if (command.help) {
        std::cout << linuxengine::engine_usage_text();
        return 0;
    }
    if (command.version) {
        std::cout << "tapikeyer-engine (TapiKEYER) " TAPIKEYER_VERSION "\n";
        return 0;
    }
    std::string folder;
    if (!enginelink::runtime_folder(folder, error)) {
        std::cerr << "tapikeyer-engine: " << printable(error, 0) << '\n';
        return 2;
    }
    const std::string name =
        enginelink::socket_name(command.state_path, terminal::default_state_path(env));
    const std::string socket_path = folder + "/" + name;
    const std::string log_path = folder + "/" + enginelink::log_name(name);
    command.state_path = enginelink::absolute_path(command.state_path);
    command.sound.file = enginelink::absolute_path(command.sound.file);
    const std::string shown_file = printable(command.state_path, 0);

    if (command.status || command.stop) {
        std::string text;
        const enginelink::Asked asked =
            command.status ? enginelink::ask_status(socket_path, text, error)
                           : enginelink::ask_stop(socket_path, STOP_WAIT_MS, error);
        if (asked == enginelink::Asked::no_engine) {
            std::cerr << "tapikeyer-engine: no engine is running for " << shown_file << '\n';
            return 1;
        }
        if (asked == enginelink::Asked::failed) {
            std::cerr << "tapikeyer-engine: " << printable(error, 0) << '\n';
            return 1;
        }
        if (command.stop) text = "tapikeyer-engine: stopped\n";
        // Line by line, each made safe to show.
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            std::cout << printable(text.substr(at, end - at), 0) << '\n';
            at = end + 1;
        }
        return 0;
    }

    int tell_fd = -1;
    if (!command.foreground && detach(tell_fd) != 0) {
        std::cerr << "tapikeyer-engine: cannot go into the background: " << std::strerror(errno)
                  << '\n';
        return 1;
    }
    terminal::install_signal_handlers();
    enginehost::SettingsLock lock;
    std::string saves;
    switch (lock.take(command.state_path, 0, error)) {
        case enginehost::SettingsLock::Result::busy:
            tell(tell_fd, 2,
                 "tapikeyer-engine: " + error + "; one engine holds a settings file at a time\n");
            return 2;
        case enginehost::SettingsLock::Result::unavailable:
            saves = "tapikeyer-engine: " + error + "; settings will not be saved\n";
            break;
        case enginehost::SettingsLock::Result::held:
            break;
    }
    linuxengine::DaemonOptions options{command.state_path, socket_path,
                                       command.foreground ? std::string() : log_path, command.sound,
                                       command.joystick};
    linuxengine::Daemon daemon(options);
    std::string note;
    if (!daemon.prepare(note, error)) {
        // A sound file that cannot be written is an option's fault, as a wrong value is.
        const bool option = error.starts_with("--sound-file");
        tell(tell_fd, option ? 2 : 1, "tapikeyer-engine: " + printable(error, 0) + '\n');
        return option ? 2 : 1;
    }
    const int listen_fd = listen_at(socket_path, error);
    if (listen_fd < 0) {
        tell(tell_fd, 2, "tapikeyer-engine: " + error + '\n');
        return 2;
    }
    struct stat bound {};
    lstat(socket_path.c_str(), &bound);
    // Each line of the note its own, as the log and the caller show them.
    std::string noted;
    for (size_t at = 0; at < note.size();) {
        const size_t end = std::min(note.find('\n', at), note.size());
        noted += "tapikeyer-engine: " + note.substr(at, end - at) + '\n';
        at = end + 1;
    }
    std::string ready = saves + noted;
    ready +=
        "tapikeyer-engine: resident as process " + std::to_string(getpid()) + " for " + shown_file +
        (command.foreground ? std::string("\n") : "; it logs to " + printable(log_path, 0) + "\n");
    if (!command.foreground) {
        // The log begins with what the caller was told.
        log_into(log_path);
        std::cerr << noted;
        std::cerr << "tapikeyer-engine: resident as process " << getpid() << " for " << shown_file
                  << '\n';
    }
    tell(tell_fd, 0, ready);
    daemon.serve(listen_fd);
    daemon.run();
    remove_socket(socket_path, bound);
    close(listen_fd);
    if (!daemon.finish(error))
        std::cerr << "tapikeyer-engine: --sound-file: " << printable(error, 0) << '\n';
    // Before the connections close: one who asked it to stop finds the file free once it
    // sees the end.
    lock.release();
    const int signal = terminal::pending_end_signal();
    std::cerr << "tapikeyer-engine: ended"
              << (signal != 0 ? " on signal " + std::to_string(signal) : std::string()) << '\n';
    return 0;
}
