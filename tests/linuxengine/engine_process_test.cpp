// tapikeyer-engine as a process: each request to end leaves nothing behind, one engine holds
// a settings file, and the asking commands say when none runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Runs the engine's real program as a child process and judges it from outside, by its socket, its
// lock file, its exit status and what it prints. A test starts it, waits for the socket as the
// sign that it is up, then signals it or runs a second command against it. Whoever reaps the child
// sets pid_ back to -1, which tells TearDown that nothing is left to kill. The runtime folder lies
// inside the test's own, so an engine the user runs is not met.
class EngineProcess : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tpk-engine-process-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "runtime");
        // The XDG rules want the runtime folder open to its owner alone, mode 0700.
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    }
    void TearDown() override {
        // The check matters: kill() with -1 would signal every process the user may signal.
        // SIGKILL cannot be caught, and waiting for the child lets it be gone before its folder is
        // removed.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    // The fixture does not write this file, so the engine starts without settings and the status
    // test sees 12 WPM.
    std::string state() const { return (dir_ / "engine.cfg").string(); }
    fs::path folder() const { return dir_ / "runtime" / "tapikeyer"; }
    // The engine in the foreground, its standard error into `log`.
    pid_t start(const std::string& log) {
        const pid_t pid = fork();
        // The child leaves by exec or _exit, so it does not return into the test run or flush the
        // parent's copied buffers. Variables and the redirected standard error carry over the
        // exec.
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
            setenv("SDL_AUDIODRIVER", "none", 1);
            if (std::freopen(log.c_str(), "w", stderr) == nullptr) _exit(126);
            execl(TAPIKEYER_ENGINE, TAPIKEYER_ENGINE, "--foreground", "--no-sound", "--state",
                  state().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    bool socket_there() const {
        // The folder may not exist yet. With an error code the iterator is then simply at its end,
        // where the other form would throw.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec)) {
            if (e.is_socket()) return true;
        }
        return false;
    }
    bool wait_for(const std::function<bool()>& done) const {
        // 500 looks 10 ms apart: about 5 s before giving up.
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // What a command of the engine prints and its status.
    std::pair<std::string, int> ask(const char* option) const {
        const std::string command = "XDG_RUNTIME_DIR='" + (dir_ / "runtime").string() + "' " +
                                    TAPIKEYER_ENGINE + " --state '" + state() + "' " + option +
                                    " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        // pclose waits for the command and returns a wait status, from which the exit code still
        // has to be taken.
        const int status = pclose(p);
        return {out, WEXITSTATUS(status)};
    }

    fs::path dir_;
    pid_t pid_ = -1;
};

TEST_F(EngineProcess, EachRequestToEndRemovesTheLockAndTheSocket) {
    // The rounds share one folder, so a lock left by one signal would stand in the way of the next
    // start.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        pid_ = start((dir_ / "log").string());
        ASSERT_TRUE(wait_for([&] { return socket_there(); }));
        EXPECT_TRUE(fs::exists(dir_ / ".engine.cfg.tapikeyer-lock"));
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Untreated, these signals would kill the process. WIFEXITED shows that it ended by
        // itself, having had the chance to clean up.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(socket_there());
        EXPECT_FALSE(fs::exists(dir_ / ".engine.cfg.tapikeyer-lock"));
    }
}

TEST_F(EngineProcess, ASecondEngineOnTheFileEndsNamingTheFirst) {
    pid_ = start((dir_ / "log").string());
    // The first engine must hold the lock before the second starts, or the two would race for it.
    ASSERT_TRUE(wait_for([&] { return socket_there(); }));
    // Another spelling of the same file: another socket, the same lock.
    const std::string other = (dir_ / "." / "engine.cfg").string();
    const std::string command = "XDG_RUNTIME_DIR='" + (dir_ / "runtime").string() + "' " +
                                TAPIKEYER_ENGINE + " --no-sound --state '" + other + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 2);
    EXPECT_NE(out.find("is in use by process " + std::to_string(pid_)), std::string::npos) << out;
    EXPECT_NE(out.find("one engine holds a settings file at a time"), std::string::npos) << out;
}

TEST_F(EngineProcess, StatusAndStopSayWhenNoneRuns) {
    for (const char* option : {"--status", "--stop"}) {
        const auto [out, status] = ask(option);
        EXPECT_EQ(status, 1) << option;
        EXPECT_EQ(out, "tapikeyer-engine: no engine is running for " + state() + "\n");
    }
    pid_ = start((dir_ / "log").string());
    ASSERT_TRUE(wait_for([&] { return socket_there(); }));
    const auto [shown, shown_status] = ask("--status");
    EXPECT_EQ(shown_status, 0);
    EXPECT_NE(shown.find("engine: process " + std::to_string(pid_) + ", settings file " + state()),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\nwpm = 12\n"), std::string::npos) << shown;
    EXPECT_EQ(ask("--stop"), (std::pair<std::string, int>{"tapikeyer-engine: stopped\n", 0}));
    int status = 0;
    // The engine is this process's child whoever stopped it, so it is reaped here.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    EXPECT_FALSE(socket_there());
}

}  // namespace
