// tapikeyer-headless --program: what it refuses, and a run of a small .COM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cpu/program_file.h"
#include "support/headless_run.h"

namespace {

using support::run_headless;

std::string temp_file(const std::string& name, const std::string& bytes) {
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(ProgramOption, RefusesWhatIsNoProgram) {
    const std::string empty = temp_file("program_option_empty.COM", "");
    const std::string text = temp_file("program_option_text.COM", "echo hello\n");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--program", "/nonexistent/TPKSETUP.COM"},
         "--program /nonexistent/TPKSETUP.COM: No such file or directory"},
        {{"--program", empty}, "--program " + empty + ": empty file"},
        {{"--program", text}, "--program " + text + ": no seam directory"},
        {{"--program", CPU_FIXTURE, "--engine", "none", "--", std::string(130, 'a')},
         "a DOS command tail holds 126"},
        {{"--program", ""}, "--program needs a file name"},
    };
    for (const auto& c : cases) {
        const auto run = run_headless(c.arguments);
        EXPECT_EQ(run.status, 2) << support::command_line(c.arguments);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    std::remove(empty.c_str());
    std::remove(text.c_str());
}

TEST(ProgramOption, RunsTheProgramWithTheSameDumps) {
    const auto run = run_headless(
        {"--program", CPU_FIXTURE, "--engine", "none", "--dump", "state,cursor", "--", "x"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "== state\nended 42\n== cursor\ncursor 0 0 0607\n");
}

TEST(ProgramOption, ACpuFaultFailsTheRunAfterItsDumps) {
    const auto run =
        run_headless({"--program", CPU_FIXTURE, "--engine", "none", "--dump", "state", "--", "d"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("CPU exception 0 at 1000:"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("== state\n"), std::string::npos);
}

// Out-of-range sets and discards from a program on the emulated CPU: the engine keeps only
// what its file takes, a discard before ENG_ATTACH keeps all, one after a save goes back to
// what was saved, and the file written reads back.
TEST(ProgramOption, HostileEngineCallsLeaveSettingsTheFileTakes) {
    const std::string folder = testing::TempDir() + "program_option_hostile";
    std::filesystem::create_directories(folder);
    const std::string state = folder + "/tpk.cfg";
    const auto run = run_headless(
        {"--program", CPU_FIXTURE, "--state", state, "--dump", "state,settings", "--", "g"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string settings = run.dumps.count("settings") ? run.dumps.at("settings") : "";
    for (const char* line : {"keys = 2\n", "interface = 0\n", "pacing = 1\n", "wpm = 30\n",
                             "tone = 250\n", "letter = 6\n", "limit = 256\n"}) {
        EXPECT_NE(settings.find(line), std::string::npos) << line << settings;
    }
    std::ifstream saved_file(state);
    const std::string saved((std::istreambuf_iterator<char>(saved_file)), {});
    EXPECT_NE(saved.find("\nwpm = 30\n"), std::string::npos) << saved;
    const auto again = run_headless({"--state", state, "--dump", "settings"});
    EXPECT_EQ(again.err, "") << "the file saved is read back";
    std::filesystem::remove_all(folder);
}

// Unicorn 2.0.1 takes 1 GiB of address space when the CPU starts and ends the process when it
// cannot: the limit is looked at first, and the run refused before anything is shown.
TEST(ProgramOption, AnAddressSpaceLimitTooLowForTheCpuIsAClearError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start under ulimit -v";
#endif
    const auto run =
        run_headless({"--program", CPU_FIXTURE, "--engine", "none"}, "ulimit -v 700000");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("the x86 CPU needs "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("and the limit (ulimit -v) allows 683 MiB"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("Could not allocate"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// The hostile corpus (hostile.s): each run fails with a message and names its fault in the
// state dump; none takes the runner down or runs on. (SPIN.COM, stopped after 10 s of wall
// time, is shown on a pseudo-terminal and with a shorter bound in x86_cpu_test.cpp.)
TEST(ProgramOption, HostileProgramsEndWithAMessage) {
    const struct {
        const char* program;
        const char* fault;
    } cases[] = {
        {"REWRITE.COM", "(a program that writes into its own code makes the CPU translate it"},
        // Ends in a CPU exception or at the growth bound, as far as its stack gets.
        {"RECURSE.COM", ""},
        {"GATE.COM", "has not looked at the keyboard for 10 s: stopped as hanging"},
        {"INVALID.COM", "Invalid instruction (UC_ERR_INSN_INVALID) at 1000:"},
    };
    for (const auto& c : cases) {
        const std::string program = std::string(CPU_HOSTILE_DIR) + "/" + c.program;
        const auto run =
            run_headless({"--program", program, "--engine", "none", "--dump", "state"});
        EXPECT_EQ(run.status, 1) << c.program;
        EXPECT_NE(run.err.find("tapikeyer-headless: " + program + ": "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
        EXPECT_EQ(run.out.rfind("== state\nfault ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(c.fault), std::string::npos) << run.out;
    }
}

// Unicorn 2.0.1's translator aborts the process on a far call through a register; the abort
// comes back as a fault of the run, told as any other, and the process ends normally.
TEST(ProgramOption, TheLibrarysAbortIsAFaultOfTheRun) {
    const std::string program = std::string(CPU_HOSTILE_DIR) + "/FARREG.COM";
    const auto run =
        run_headless({"--program", program, "--engine", "none", "--dump", "state"}, "ulimit -c 0");
    EXPECT_EQ(run.status, 1);
    const std::string fault = "the x86 CPU's library (Unicorn) cannot translate the program's code";
    EXPECT_NE(run.err.find("tapikeyer-headless: " + program + ": " + fault), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.rfind("== state\nfault " + fault, 0), 0u) << run.out;
}

// A bare name not found here is looked for where the install puts the programs beside the
// running binary, and named there without the way up from the binary's folder.
TEST(ProgramOption, ABareNameIsFoundWhereTheInstallPutsIt) {
    namespace fs = std::filesystem;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path folder = (exe.parent_path() / TAPIKEYER_PROGRAMS_FROM_BIN).lexically_normal();
    const std::string name = "PROGFILE" + std::to_string(getpid()) + ".COM";
    std::error_code ec;
    fs::create_directories(folder, ec);
    ASSERT_FALSE(ec) << ec.message();
    std::ofstream(folder / name) << "x";
    EXPECT_EQ(cpu::program_file(name), (folder / name).string());
    fs::remove(folder / name, ec);
    EXPECT_EQ(cpu::program_file(name), name);
    EXPECT_EQ(cpu::program_file("dir/" + name), "dir/" + name);
}

}  // namespace
