// Each library opened on first use, missing alone (an environment variable for the tests makes
// the loader look for a name that does not exist): the program still starts and runs its
// screens, and only the part that needs the library says what is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

using support::PtySession;

constexpr int cols = 80;
constexpr char missing_name[] = "libtapikeyer-missing.so.0";

struct MissingCase {
    const char* name;
    const char* variable;  // the loader's variable for the tests
    // What the panel's sound line says with the library missing; nullptr: nothing of it.
    const char* sound_line;
};

// A run that needs the library, with the loader sent to `library` (one that does not exist,
// or another that lacks the functions): more arguments, and what it ends with (status 2).
struct NeedingCase {
    const char* name;
    const char* variable;
    const char* library;
    std::vector<std::string> needing;
    std::string says;
};

// A folder of the test's own, and tapikeyer started in it with the loader's variable set.
class LibraryRun {
  protected:
    void make_folder(const std::string& name) {
        dir_ = std::filesystem::temp_directory_path() /
               ("tapikeyer-missing-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::create_directories(dir_);
    }
    void run(PtySession& s, std::vector<std::string> more, const std::string& variable,
             const std::string& library = missing_name) const {
        std::vector<std::string> argv = {TAPIKEYER_COMMAND, "--state",
                                         (dir_ / "engine.cfg").string()};
        argv.insert(argv.end(), more.begin(), more.end());
        s.spawn("xterm-256color", [argv, variable, library]() mutable {
            setenv(variable.c_str(), library.c_str(), 1);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            return 127;
        });
    }

    static bool anywhere(const PtySession& s, const std::string& text) {
        for (int row = 0; row < 25; ++row) {
            if (s.row_contains(row, text)) return true;
        }
        return false;
    }

    // The rows one after another: a message that wraps reads whole.
    static std::string text(const PtySession& s) {
        std::string all;
        for (int row = 0; row < 25; ++row) all += s.row_text(row);
        return all;
    }

    std::filesystem::path dir_;
};

class MissingLibrary : public LibraryRun, public testing::TestWithParam<MissingCase> {
  protected:
    void SetUp() override { make_folder(GetParam().name); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
};

class NeededLibrary : public LibraryRun, public testing::TestWithParam<NeedingCase> {
  protected:
    void SetUp() override { make_folder(GetParam().name); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_P(MissingLibrary, TheProgramRunsItsScreensAndOnlyWhatNeedsItSaysSo) {
    const MissingCase& c = GetParam();
    PtySession s(cols + 40, 25);  // the panel beside the form
    run(s, {}, c.variable);
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("Version") >= 0; })) << s.row_text(2);
    s.settle(1000);  // the sound device is looked for once the form waits
    if (c.sound_line != nullptr) {
        EXPECT_TRUE(s.wait_until([&] { return anywhere(s, c.sound_line); }, 3000))
            << s.row_text(s.find_row("Sound"));
    }
    EXPECT_EQ(anywhere(s, missing_name), c.sound_line != nullptr);

    // The test screen keys a letter through the engine; Esc goes back to the form.
    s.send("t");
    ASSERT_TRUE(s.wait_until([&] { return s.find_row("when done") >= 0; })) << s.row_text(0);
    s.settle();
    s.send(";");
    const int test_row = s.find_row("when done");
    EXPECT_TRUE(s.wait_until([&] { return s.row_contains(test_row, "\u2502 E"); }, 3000))
        << s.row_text(test_row);
    s.send("\x1b");
    ASSERT_TRUE(s.wait_until([&] {
        return s.find_row("Version") >= 0 && s.find_row("when done") < 0;
    })) << s.row_text(0);
    s.settle();
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(anywhere(s, "needs"), false) << "said at the end: " << s.row_text(24);
}

TEST_P(NeededLibrary, ARunThatNeedsItEndsSayingWhatIsMissing) {
    const NeedingCase& c = GetParam();
    std::vector<std::string> more = c.needing;
    for (std::string& a : more) {
        if (a == "FILE") a = (dir_ / "out.wav").string();
    }
    PtySession s(cols, 25);
    run(s, more, c.variable, c.library);
    EXPECT_EQ(s.wait_exit(), 2);
    EXPECT_NE(text(s).find(c.says), std::string::npos) << text(s);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.wav"));
}

// Without SDL the game port says so, once GAME is the interface; the program keeps running.
TEST(MissingSdl, TheGamePortSaysWhatIsMissing) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tapikeyer-missing-game-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string state = (dir / "engine.cfg").string();
    {
        std::ofstream(state) << "interface = 1\n";
        PtySession s(cols + 40, 25);
        s.spawn("xterm-256color", [state] {
            setenv("TAPIKEYER_TEST_LIB_SDL2", missing_name, 1);
            execl(TAPIKEYER_COMMAND, TAPIKEYER_COMMAND, "--state", state.c_str(), "--no-sound",
                  nullptr);
            return 127;
        });
        std::string all;
        EXPECT_TRUE(s.wait_until(
            [&] {
                all.clear();
                for (int row = 0; row < 25; ++row) all += s.row_text(row);
                // the panel wraps the reason onto a row of its own
                return all.find("no joystick: needs SDL2") != std::string::npos &&
                       all.find(missing_name) != std::string::npos;
            },
            3000))
            << all;
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
    std::filesystem::remove_all(dir);
}

std::vector<MissingCase> cases() {
    return {
        {"sdl2", "TAPIKEYER_TEST_LIB_SDL2", "no sound device: needs SDL2"},
        {"sndfile", "TAPIKEYER_TEST_LIB_SNDFILE", nullptr},
        {"unicorn", "TAPIKEYER_TEST_LIB_UNICORN", nullptr},
    };
}

// A library that is not there, and one that is there but not the one asked for (the C
// library's maths, which lacks every function).
constexpr char lacking_name[] = "libm.so.6";

std::vector<NeedingCase> needing_cases() {
    std::vector<NeedingCase> all = {
        {"sndfile_missing",
         "TAPIKEYER_TEST_LIB_SNDFILE",
         missing_name,
         {"--sound-file", "FILE"},
         std::string("tapikeyer-engine: --sound-file: needs libsndfile (") + missing_name + ":"},
        {"sndfile_lacking",
         "TAPIKEYER_TEST_LIB_SNDFILE",
         lacking_name,
         {"--sound-file", "FILE"},
         "tapikeyer-engine: --sound-file: needs libsndfile, which lacks sf_open ("},
    };
#ifdef TAPIKEYER_DOS_COM
    all.push_back({"unicorn_missing",
                   "TAPIKEYER_TEST_LIB_UNICORN",
                   missing_name,
                   {"--program", TAPIKEYER_DOS_COM},
                   std::string("tapikeyer: --program needs libunicorn (") + missing_name + ":"});
    all.push_back({"unicorn_lacking",
                   "TAPIKEYER_TEST_LIB_UNICORN",
                   lacking_name,
                   {"--program", TAPIKEYER_DOS_COM},
                   "needs libunicorn, which lacks uc_open ("});
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(EachAlone, NeededLibrary, testing::ValuesIn(needing_cases()),
                         [](const testing::TestParamInfo<NeedingCase>& p) {
                             return std::string(p.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(EachAlone, MissingLibrary, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<MissingCase>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
