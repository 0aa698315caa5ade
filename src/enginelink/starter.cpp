/*
 * Finds the engine's program, runs it with options made from an EngineStart, and waits for its
 * first process to end. Both of the child's output streams go into one pipe, which start_engine
 * reads to its end before it collects the exit status. The call therefore blocks until every
 * holder of the pipe's write end has let go of it, including a process left in the background.
 */
#include "enginelink/starter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

extern char** environ;

namespace enginelink {

std::string engine_program() {
    // Beside setup's own program, as the build and an install put them; else on the PATH.
    char self[PATH_MAX];
    // readlink adds no closing zero, so the text is taken by its length n.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string dir(self, static_cast<size_t>(n));
        // Keeps the slash: "/opt/bin/setup" leaves "/opt/bin/".
        dir.resize(dir.rfind('/') + 1);
        const std::string beside = dir + "tapikeyer-engine";
        if (access(beside.c_str(), X_OK) == 0) return beside;
    }
    return "tapikeyer-engine";
}

int start_engine(const EngineStart& start, std::string& said) {
    std::vector<std::string> args = {engine_program(), "--state", start.state_path};
    if (!start.sound.device) args.emplace_back("--no-sound");
    if (start.sound.waveform == sound::Waveform::square)
        args.insert(args.end(), {"--sound", "square"});
    args.insert(args.end(), {"--volume", std::to_string(start.sound.volume)});
    if (!start.sound.file.empty()) args.insert(args.end(), {"--sound-file", start.sound.file});
    args.insert(args.end(), {"--joystick", std::to_string(start.joystick)});
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC closes both pipe ends in the child at exec; the copies dup2 makes on its output
    // streams lack the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        said = std::strerror(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    pid_t pid = 0;
    // The error comes back as the result, not in errno.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy of the write end stayed open, the read loop below would never see the end.
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        said = args[0] + ": " + std::strerror(failed);
        return -1;
    }
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        // Reading goes on after `said` is full, or the child could block on a full pipe.
        if (n > 0 && said.size() < 4096) said.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported as a shell does: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace enginelink
