// The settings exchange as the engine sees it: a whole session's calls, "Save only" on each
// answer, and a save that outlives the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "form_runs.h"
#include "support/headless_run.h"

namespace {

using form_runs::run_form;
using form_runs::selected_item;
using form_runs::shown_value;

TEST(Session, EngineCallsOfAWholeSession) {
    // Words per minute 20, pacing off, Ctrl-A, "Save only", "Quit, don't save".
    const auto run = run_form("PgUp \"20\" Enter \"P\" \"N\" C-a \"S\" \"Q\"");
    EXPECT_TRUE(support::matches_golden(
        "linked_session.txt", support::dump_text(run.result, {"trace", "state", "cursor"})));
}

// The calls from ENG_SAVE on, up to the next wait for a key.
std::vector<std::string> save_calls(const form_runs::Run& run, size_t which = 0) {
    const auto lines = support::trace_lines(run.dump("trace"));
    std::vector<std::string> out;
    size_t found = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("ENG_SAVE ", 0) != 0 || found++ != which) continue;
        for (size_t k = i; k < lines.size() && lines[k].rfind("ENG_GET_STATUS", 0) != 0; ++k) {
            out.push_back(lines[k].substr(0, lines[k].find(" ->")));
        }
        break;
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + '\n';
    return out;
}

TEST(SaveOnly, EachAnswerOfTheEngine) {
    const std::vector<std::string> ok = {"ENG_SOUND_OPEN 0000 0000 0000",
                                         "ENG_PLAY_CODE 0007 0000 0000",
                                         "ENG_SOUND_CLOSE 0000 0000 0000"};
    const std::vector<std::string> error = {"ENG_SOUND_OPEN 0000 0000 0000",
                                            "ENG_PLAY_CODE 0073 0000 0000",
                                            "ENG_SOUND_CLOSE 0000 0000 0000"};
    auto then = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> calls;
    } cases[] = {
        {{"--engine-set", "save=1"}, then({"ENG_SAVE 010C 0000 0000"}, ok)},
        {{"--engine-set", "save=0x8000"}, then({"ENG_SAVE 010C 0000 0000"}, ok)},
        {{"--engine-set", "save=0", "--engine-set", "retry=1"},
         then({"ENG_SAVE 010C 0000 0000", "ENG_SAVE_RETRY 0000 0000 0000",
               "ENG_SNAPSHOT 010C 0000 0000"},
              ok)},
        {{"--engine-set", "save=0", "--engine-set", "retry=0"},
         then({"ENG_SAVE 010C 0000 0000", "ENG_SAVE_RETRY 0000 0000 0000"}, error)},
        // Unlinked, ENG_SAVE answers the buffer's address, which is not 0.
        {{"--engine", "none"}, then({"ENG_SAVE 010C 0000 0000"}, ok)},
    };
    for (const auto& c : cases) {
        for (const char* keys : {"PgDn Enter", "\"S\""}) {
            const auto run = run_form(keys, c.options);
            SCOPED_TRACE(run.what());
            EXPECT_EQ(joined(save_calls(run)), joined(c.calls)) << run.trace();
            EXPECT_FALSE(run.ended());
            EXPECT_EQ(selected_item(run.screen), 13);
        }
        // Twice in a row asks the engine twice; the form stays open.
        const auto twice = run_form("PgDn Enter Enter Down", c.options);
        EXPECT_EQ(joined(save_calls(twice, 1)), joined(c.calls)) << twice.what();
        EXPECT_EQ(selected_item(twice.screen), 14) << twice.what();
    }
}

// A settings file of the simulated engine, removed afterwards.
class StateFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = ::testing::TempDir() + "tapikeyer_state_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }

    form_runs::Run run_with_state(const std::string& keys) {
        return run_form(keys, {"--state", path_}, "screen,attrs,cursor,state,trace,settings");
    }

    std::string path_;
};

TEST_F(StateFile, ASaveSurvivesARestartOfTheEngine) {
    // Words per minute 20, help off, program name ABC; save; then leave without saving.
    const auto first = run_with_state(
        "PgUp \"20\" Enter \"H\" \"N\" Down Down Space \"ABC\" Enter PgDn Enter \"Q\"");
    ASSERT_TRUE(first.ended()) << first.what();
    std::ifstream saved(path_);
    ASSERT_TRUE(saved.good()) << "no settings file " << path_;

    const auto second = run_with_state("");
    SCOPED_TRACE(second.what());
    EXPECT_EQ(shown_value(second.screen, 3), "20");
    EXPECT_EQ(shown_value(second.screen, 8), "No");
    EXPECT_EQ(shown_value(second.screen, 10), "ABC");
    EXPECT_EQ(shown_value(second.screen, 9), "C:\\TAPKY");
    EXPECT_EQ(shown_value(second.screen, 11), "DEF");
    const std::string settings = second.dump("settings");
    EXPECT_NE(settings.find("wpm = 20\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("help = 0\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("name = ABC.EXE\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("dir = C:\\TAPKY\n"), std::string::npos) << settings;
}

// The text editor takes a backslash in a name too; the engine must keep the name whole, or
// its next start finds a name it cannot show in the file and refuses all of it.
TEST_F(StateFile, ANameWithABackslashSurvivesASaveAndARestart) {
    struct Case {
        const char* name;
        int item;
        const char* typed;  // a key script
        const char* shown;
        const char* setting;
    };
    const Case cases[] = {
        {"program name \\\\K", 10, "\"\\\\\\\\K\"", "\\\\K", "name = \\\\K.EXE"},
        {"macro name AB\\", 11, "\"AB\\\\\"", "AB\\", "macro = AB\\.TPM"},
        {"macro name \\BC", 11, "\"\\\\BC\"", "\\BC", "macro = \\BC.TPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path_.c_str());
        std::string keys;
        for (int i = 0; i < c.item; ++i) keys += "Down ";
        const auto first = run_with_state(keys + c.typed + " Enter PgDn Enter \"Q\"");
        ASSERT_TRUE(first.ended()) << first.what();

        const auto second = run_with_state("");
        EXPECT_EQ(second.result.err, "") << second.what();
        EXPECT_EQ(shown_value(second.screen, c.item), c.shown) << second.what();
        EXPECT_NE(second.dump("settings").find(std::string(c.setting) + "\n"), std::string::npos)
            << second.dump("settings");
    }
}

// Under a file-size limit the first write of a save fails (EFBIG) instead of ending the
// program: the engine answers 0 twice, setup sounds its error tone and goes on.
TEST_F(StateFile, AFileSizeLimitFailsTheSaveLikeAnyOtherFailure) {
    std::ofstream(path_) << "wpm = 20\n";
    const std::vector<std::string> args = {"--state",     path_,    "--keys",
                                           "\"S\" \"Q\"", "--dump", "trace,state"};
    const support::HeadlessRun run = support::run_headless(args, "ulimit -f 0");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto dumps = run.dumps;
    EXPECT_EQ(dumps.at("state"), "ended 0\n");
    const std::string trace = dumps.at("trace");
    EXPECT_NE(trace.find("ENG_SAVE 0"), std::string::npos) << trace;
    const size_t save = trace.find("ENG_SAVE ");
    ASSERT_NE(save, std::string::npos);
    const std::string after = trace.substr(save);
    EXPECT_NE(after.find("-> 00000000\nENG_SAVE_RETRY 0000 0000 0000 -> 00000000\n"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("ENG_PLAY_CODE 0073"), std::string::npos) << "error tone\n" << after;
    EXPECT_NE(run.err.find("settings not saved: cannot write " + path_ + ": File too large"),
              std::string::npos)
        << run.err;
    std::ifstream kept(path_);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "wpm = 20\n");
    EXPECT_FALSE(std::ifstream(path_ + ".tmp").good()) << "a temporary file was left";
}

TEST_F(StateFile, ChangesNotSavedDoNotSurvive) {
    for (const char* ending : {"\"Q\"", "\"R\""}) {
        const auto first = run_with_state(std::string("PgUp \"20\" Enter ") + ending);
        ASSERT_TRUE(first.ended()) << first.what();
        const auto second = run_with_state("");
        EXPECT_EQ(shown_value(second.screen, 3), "12") << first.what();
    }
}

}  // namespace
