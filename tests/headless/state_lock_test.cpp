// Runs on one --state file: each waits its turn for the lock, none loses a save, and a reader
// never sees a part of a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "enginehost/settings_file.h"
#include "enginehost/settings_lock.h"
#include "headless/runner.h"
#include "support/headless_run.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own, named by process id and test name, so that test processes
// running side by side do not meet on one state file or lock.
class StateLock : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tpk-headless-lock-" + std::to_string(::getpid()) + "-" + info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The current test is known to gtest while it runs, SetUp included; outside a test this would
    // be null.
    static const testing::TestInfo* info() {
        return testing::UnitTest::GetInstance()->current_test_info();
    }
    // Gives the path without creating the file, so the tests can take its existence as proof of a
    // save.
    std::string state_file() const { return (dir_ / "tpk.cfg").string(); }

    fs::path dir_;
};

TEST_F(StateLock, ARunGivesUpOnAFileAnotherEngineHoldsAndSaysSo) {
    enginehost::SettingsLock held;
    std::string error;
    // The lock is held by this very process for the whole run, so the run below cannot get it and
    // its message must name our own process id.
    ASSERT_EQ(held.take(state_file(), 0, error), enginehost::SettingsLock::Result::held) << error;
    headless::Options options;
    options.state_file = state_file();
    options.keys = "\"S\" \"Q\"";
    // Kept short, as the run waits all of it before giving up; it shows in the message as 0.2 s.
    options.state_wait_ms = 200;
    std::ostringstream out, err;
    EXPECT_EQ(headless::run(options, out, err), 2);
    // rfind with position 0 tests for a prefix: the text after the bracket is not compared.
    EXPECT_EQ(err.str().rfind(
                  "tapikeyer-headless: --state: gave up after waiting 0.2 s: " + state_file() +
                      " is in use by process " + std::to_string(::getpid()) + " (",
                  0),
              0u)
        << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_FALSE(fs::exists(state_file())) << "nothing saved";
}

// Something of the user's where the lock would go: the run goes on, says it will not save,
// and a save is refused with the reason; the user's folder stays as it was.
TEST_F(StateLock, ARunWhoseLockCannotBeTakenSaysSoAndSavesNothing) {
    const fs::path in_the_way = dir_ / ".tpk.cfg.tapikeyer-lock";
    // A folder under the lock file's own name keeps the lock from being created there.
    fs::create_directory(in_the_way);
    headless::Options options;
    options.state_file = state_file();
    options.keys = "\"S\" \"Q\"";
    options.dumps = {"state"};
    std::ostringstream out, err;
    // Unlike a lock held by another engine, which ends the run with 2, this lets the keys be
    // played and the run end with 0.
    EXPECT_EQ(headless::run(options, out, err), 0);
    const std::string why =
        "cannot lock " + state_file() + ": " + in_the_way.string() + " is a folder";
    // The same reason is given twice: once as a warning at the start and once when the save is
    // refused.
    EXPECT_EQ(err.str(), "tapikeyer-headless: --state: " + why +
                             "; settings will not be saved\n"
                             "tapikeyer-headless: settings not saved: " +
                             why + "\n");
    EXPECT_EQ(out.str(), "== state\nended 0\n");
    EXPECT_FALSE(fs::exists(state_file()));
    EXPECT_TRUE(fs::is_directory(in_the_way));
}

// A run ended by a request to end, while it waits for its script, takes its lock file with it;
// so does one ended by another signal that ends a process unanswered.
TEST_F(StateLock, ARunEndedByASignalLeavesNoLockFileBehind) {
    const fs::path lock_file = dir_ / ".tpk.cfg.tapikeyer-lock";
    constexpr int signals[] = {SIGTERM, SIGHUP,  SIGINT, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGXCPU, SIGPROF, SIGPWR, SIGTRAP, SIGSYS};
    // SIGTRAP, SIGSYS and SIGXCPU end it with a core dump: none is written here.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    // The soft limit alone is lowered. The hard one stays, so the old value can be put back at the
    // end; the children inherit the limit.
    const rlimit no_core{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    for (const int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        // The test keeps the write end open and writes nothing, so the child stays waiting for its
        // script until the signal comes.
        int script[2];
        ASSERT_EQ(pipe(script), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, script[0], 0);
        // Otherwise the child would hold a writer to its own input and could never see that input
        // end.
        posix_spawn_file_actions_addclose(&actions, script[1]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t ending;
        sigemptyset(&ending);
        for (const int s : signals) sigaddset(&ending, s);
        // A signal ignored in this process would stay ignored in the child, SIGHUP under nohup for
        // one. The set takes effect through the flag given next.
        posix_spawnattr_setsigdefault(&attributes, &ending);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // argv needs writable char pointers, so the arguments live in strings that outlast the
        // spawn.
        std::string program = TAPIKEYER_HEADLESS, state = "--state", file = state_file(),
                    keys = "--keys-file", from_input = "-";
        char* argv[] = {program.data(), state.data(),      file.data(),
                        keys.data(),    from_input.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(script[0]);
        // Waits up to 5 s, 500 times 10 ms. The file's appearance shows that the child has the
        // lock; a signal sent sooner could end it with nothing to clean up.
        for (int i = 0; i < 500 && !fs::exists(lock_file); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(fs::exists(lock_file));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        // Closed after the child is gone: an earlier close would end its script and let it finish
        // by itself.
        close(script[1]);
        // The child must die by the signal itself; an ordinary exit, whatever its status, does not
        // pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_FALSE(fs::exists(lock_file));
    }
    setrlimit(RLIMIT_CORE, &core);
}

// Separate processes, each with a speed of its own, save at once while the file is read.
TEST_F(StateLock, ConcurrentSaversAllSaveAndAReaderSeesOnlyWholeFiles) {
    constexpr int savers = 12;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        while (!done) {
            // Before the first save there is no file, and that is not counted as a read.
            if (!fs::exists(state_file())) continue;
            std::ifstream in(state_file(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            ++reads;
            // A whole file has a display line and ends with a newline. An empty text fails the
            // first test, so back() is not called on it.
            if (text.find("\ndisplay = ") == std::string::npos || text.back() != '\n') ++torn;
        }
    });
    std::vector<std::thread> runs;
    // Sized beforehand, so each thread writes its own element and the vector never moves under
    // them.
    std::vector<support::HeadlessRun> results(savers);
    for (int i = 0; i < savers; ++i) {
        runs.emplace_back([&, i] {
            // Each run sets a different speed, 20 to 31, and i is captured by value because the
            // loop goes on changing it.
            results[i] = support::run_headless({"--state", state_file(), "--engine-set",
                                                "wpm=" + std::to_string(20 + i), "--keys",
                                                "\"S\" \"Q\"", "--dump", "state"});
        });
    }
    // The savers are joined before done is set, so the reader keeps reading through the last save.
    for (std::thread& t : runs) t.join();
    done = true;
    reader.join();
    for (int i = 0; i < savers; ++i) {
        EXPECT_EQ(results[i].status, 0) << i << ": " << results[i].err;
        // Empty error output shows that no run gave up waiting for the lock or failed to save.
        EXPECT_EQ(results[i].err, "") << i;
        EXPECT_EQ(results[i].out, "== state\nended 0\n") << i;
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    enginehost::Settings last;
    std::string error;
    ASSERT_EQ(enginehost::load_settings_file(state_file(), last, error),
              enginehost::LoadResult::loaded)
        << error;
    // Which run saves last is not fixed, so any of the speeds given is accepted.
    EXPECT_GE(last.wpm, 20);
    EXPECT_LT(last.wpm, 20 + savers);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().string());
    }
    // The whole listing is compared, so a leftover under any name fails the test.
    EXPECT_EQ(names, std::vector<std::string>{"tpk.cfg"}) << "no lock or temporary file left";
}

}  // namespace
