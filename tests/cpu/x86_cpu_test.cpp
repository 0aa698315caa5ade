// The x86 CPU on the PC model, shown with FIXTURE.COM (fixture.s): its first argument picks
// what it does, and it leaves its results in words at PSP:0304.
#include "cpu/x86_cpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "cpu/dos_program.h"
#include "cpu/fatal_signals.h"
#include "cpu/psp.h"
#include "pcmodel/pc.h"

namespace {

constexpr uint16_t RESULTS = 0x0304;
// 0304 + 2 * 18 = 0328, so this block starts right behind result words 0 to 17, the ones the tests
// read.
constexpr uint16_t SHARED = 0x0328;
constexpr machine::FarAddress ENGINE{0x0A00, 0x0010};

struct FixtureRun {
    pcmodel::RunResult result{};
    std::string fault;
};

// Loads and runs the fixture on the caller's PC, so that a test can look at memory, clock and call
// records afterwards. The EXPECTs don't stop a failed open or load; the run still follows and its
// own failures come on top.
FixtureRun run_fixture(pcmodel::Pc& pc, const std::string& mode) {
    cpu::DosProgram program;
    std::string error;
    FixtureRun run;
    EXPECT_TRUE(program.open(CPU_FIXTURE, error)) << error;
    EXPECT_TRUE(program.load(pc, {mode}, error)) << error;
    run.result = program.run(pc, run.fault);
    return run;
}

uint16_t result_word(const pcmodel::Pc& pc, int i) {
    return pc.memory().read16(cpu::PSP_SEGMENT, static_cast<uint16_t>(RESULTS + 2 * i));
}

TEST(X86Cpu, StartsWithTheRegistersDosSets) {
    pcmodel::Pc pc;
    const FixtureRun run = run_fixture(pc, "r");
    EXPECT_EQ(run.fault, "");
    const uint16_t expected[] = {0x0000, 0x0000, 0x00FF, 0x1000, 0x0100, 0xFFFE,
                                 0x091C, 0xFFFE, 0x1000, 0x1000, 0x1000, 0x1000};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(result_word(pc, i), expected[i]) << "word " << i;
}

// The field what becomes part of the test's name, so it has to be unique in its list and hold only
// letters, digits and underscores. The field mode is the fixture's argument.
struct Ending {
    const char* what;
    const char* mode;
    pcmodel::RunResult result;
};

class ProgramEnd : public testing::TestWithParam<Ending> {};

TEST_P(ProgramEnd, GivesTheExitStatus) {
    pcmodel::Pc pc;
    const FixtureRun run = run_fixture(pc, GetParam().mode);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.result.ended, GetParam().result.ended);
    EXPECT_EQ(run.result.status, GetParam().result.status);
}

// Status 42 shows that the status comes from the program; the other two ways of ending carry none
// and must give 0.
INSTANTIATE_TEST_SUITE_P(Endings, ProgramEnd,
                         testing::Values(Ending{"int21_4C_with_a_status", "x", {true, 42}},
                                         Ending{"near_return_to_the_psp", "r", {true, 0}},
                                         Ending{"int20", "z", {true, 0}}),
                         [](const testing::TestParamInfo<Ending>& param_info) {
                             return param_info.param.what;
                         });

class Bios : public testing::TestWithParam<const char*> {};

// The same services whether the program uses int or calls through the vector table.
TEST_P(Bios, IsThePcModels) {
    // Int 10h AH=0Fh answers with the columns in AH and the mode in AL: 50h is 80 columns, with
    // mode 3 on the VGA and 7 on the MDA. Two profiles show that the answer follows the model and
    // is no constant.
    for (auto [profile, mode_word] :
         {std::pair{pcmodel::Profile::vga, 0x5003}, std::pair{pcmodel::Profile::mda, 0x5007}}) {
        pcmodel::Pc pc(profile);
        const FixtureRun run = run_fixture(pc, GetParam());
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(result_word(pc, 13), mode_word);               // int 10h AH=0Fh
        // Int 16h AH=1 reports an empty buffer by setting the zero flag, so word 12 holds the
        // flags as they were after the call.
        EXPECT_NE(result_word(pc, 12) & machine::FLAG_ZERO, 0);  // int 16h AH=1, nothing there
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Bios, testing::Values("b", "v"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param) == "b" ? "int" : "vector_table";
                         });

TEST(X86Cpu, ReadsPortsThroughThePcModel) {
    pcmodel::Pc pc;
    const FixtureRun run = run_fixture(pc, "p");
    EXPECT_EQ(run.fault, "");
    // Two status reads packed in one word, 00 and 01. With the read of the empty port they make
    // the three port accesses charged below.
    const uint16_t crt = result_word(pc, 14);
    EXPECT_EQ(crt, 0x0100);                       // the display draws, then retraces
    EXPECT_EQ(result_word(pc, 15) & 0xFF, 0xFF);  // nothing on the bus
    EXPECT_EQ(pc.retrace_waits(), 1u);
    EXPECT_EQ(pc.now_ns(), 3 * pcmodel::cost_ns::port_access);
}

TEST(X86Cpu, PeeksAndPokesThroughThePcModel) {
    pcmodel::Pc pc;
    const FixtureRun run = run_fixture(pc, "m");
    EXPECT_EQ(run.fault, "");
    // Exactly four accesses are on the clock, so the instructions executed around them add no time
    // of their own.
    EXPECT_EQ(pc.now_ns(), 4 * pcmodel::cost_ns::memory_access);
    EXPECT_EQ(pc.video_word_writes(), 1u);
    // The CPU writes the PC model's own memory.
    EXPECT_EQ(pc.memory().read16(0xB800, 0x0000), 0x1F41);
}

TEST(X86Cpu, EntersFarHandlersAndReturnsFarFromThem) {
    pcmodel::Pc pc;
    // CB is retf. The handler runs on the host, but the way back to the program is the far return
    // found at the called address; the test below leaves this byte out and gets a fault.
    pc.memory().write8(ENGINE.segment, ENGINE.offset, 0xCB);
    machine::Registers seen{};
    pc.set_far_handler(ENGINE, [&](machine::Registers& r) {
        // Copied before the handler changes anything, so seen keeps what the program passed in,
        // while the words read below show what it got back.
        seen = r;
        r.ax = 0x0055;
        r.dx = 0x0066;
    });
    const FixtureRun run = run_fixture(pc, "f");
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.result.ended, true);
    EXPECT_EQ(seen.bx, 7);
    EXPECT_EQ(seen.ax, 1);
    EXPECT_EQ(seen.cx, 2);
    EXPECT_EQ(seen.dx, 3);
    EXPECT_EQ(result_word(pc, 16), 0x0055);
    EXPECT_EQ(result_word(pc, 17), 0x0066);
    ASSERT_EQ(pc.far_calls().size(), 1u);
    EXPECT_EQ(pc.far_calls()[0].out.dx, 0x0066);
    EXPECT_EQ(pc.now_ns(), pcmodel::cost_ns::far_call);
}

TEST(X86Cpu, RecordsTheUnlinkedGateInTheHostLayout) {
    pcmodel::Pc pc;
    const FixtureRun run = run_fixture(pc, "u");
    EXPECT_EQ(run.fault, "");
    // The same place has two addresses: 0328 + 12 = 0334 in the program, SHARED_DATA_OFFSET + 12
    // in the host's layout. The record must hold the host's form both going in and coming out,
    // while the program gets its own form back.
    EXPECT_EQ(result_word(pc, 16), SHARED + 12);  // the program sees its own offset back
    ASSERT_EQ(pc.far_calls().size(), 1u);
    const pcmodel::FarCall& call = pc.far_calls()[0];
    EXPECT_EQ(call.in.ax, pcmodel::SHARED_DATA_OFFSET + 12);
    EXPECT_EQ(call.out.ax, pcmodel::SHARED_DATA_OFFSET + 12);
    EXPECT_EQ(call.target.segment, pcmodel::CODE_SEGMENT);
    EXPECT_EQ(call.target.offset, pcmodel::FAR_RETURN_OFFSET);
}

// Only the library's own abort comes back as a fault of the run: one raised in the program's
// own code that the CPU called (a failed check in an engine call) ends the process, as it
// would anywhere else.
TEST(X86CpuDeathTest, AnAbortInTheProgramsOwnCodeIsNoFaultOfTheRun) {
    EXPECT_EXIT(
        {
            cpu::guard_fatal_signals("x86_cpu_test");
            pcmodel::Pc pc;
            pc.memory().write8(ENGINE.segment, ENGINE.offset, 0xCB);
            pc.set_far_handler(ENGINE, [](machine::Registers&) { std::abort(); });
            run_fixture(pc, "f");
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGABRT), "the process died of SIGABRT");
}

TEST(X86Cpu, FarCodeWithoutAFarReturnIsAFault) {
    pcmodel::Pc pc;
    pc.set_far_handler(ENGINE, [](machine::Registers&) {});
    const FixtureRun run = run_fixture(pc, "f");
    EXPECT_EQ(run.fault, "far code at 0A00:0010 does not end in a far return");
}

// Reads keys until the PC asks it to stop, as a front end does once nothing more comes.
class TwoKeys : public pcmodel::Host {
  public:
    // Each of the first two calls types one key, 1E61 and then 1E62; the third finds typed_ at 2
    // and asks for the stop. That way the run can't wait for keys forever.
    void keyboard_idle(pcmodel::Pc& pc) override {
        if (typed_ < 2) {
            pc.type_key(static_cast<uint16_t>(0x1E61 + typed_++));
        } else {
            pc.request_stop();
        }
    }
    int typed_ = 0;
};

TEST(X86Cpu, StopsWhereTheHostBuildStops) {
    pcmodel::Pc pc;
    TwoKeys host;
    pc.set_host(&host);
    const FixtureRun run = run_fixture(pc, "k");
    EXPECT_EQ(run.fault, "");
    // The stop was requested from outside, so the program didn't end itself, and this is no fault
    // either. The empty keyboard shows that both typed keys were read first.
    EXPECT_FALSE(run.result.ended);
    EXPECT_EQ(host.typed_, 2);
    EXPECT_TRUE(pc.keyboard_empty());
}

struct Fault {
    const char* what;
    const char* mode;
    const char* message;
};

class CpuFault : public testing::TestWithParam<Fault> {};

TEST_P(CpuFault, EndsTheRunWithAMessage) {
    pcmodel::Pc pc;
    const FixtureRun run = run_fixture(pc, GetParam().mode);
    // rfind with position 0 matches only at the start, so this is a prefix test. Messages that go
    // on with an offset after "1000:" needn't be pinned to the fixture's exact layout.
    EXPECT_EQ(run.fault.rfind(GetParam().message, 0), 0u) << run.fault;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CpuFault,
    testing::Values(Fault{"divide_by_zero", "d", "CPU exception 0 at 1000:"},
                    Fault{"halt", "h", "the CPU halted at 1000:"},
                    Fault{"endless_port_wait", "s",
                          "the program reads port 0300 100000 times in a row and does nothing "
                          "else: it hangs"}),
    [](const testing::TestParamInfo<Fault>& param_info) { return param_info.param.what; });

// The fences, with bounds short enough for a test: a program that spins is stopped after the
// hang bound of wall time; the end check ends a spinning program within a slice or two; a
// program that waits in the BIOS for a long time is no hang.
struct FencedRun {
    // Tells only whether the end check stopped the run; every other ending is put down as fault.
    // Whether there really was a fault shows in the text.
    cpu::X86Cpu::Outcome outcome;
    std::string fault;
    double seconds;
};

FencedRun run_fenced(pcmodel::Pc& pc, const char* program, const char* mode,
                     const cpu::X86Cpu::Limits& limits, std::function<bool()> end_check = {}) {
    cpu::DosProgram dos;
    std::string error;
    EXPECT_TRUE(dos.open(program, error)) << error;
    dos.set_limits(limits);
    dos.set_end_check(std::move(end_check));
    EXPECT_TRUE(dos.load(pc, {mode}, error)) << error;
    // Taken after open and load, so that seconds covers the run alone.
    const auto start = std::chrono::steady_clock::now();
    FencedRun run{};
    dos.run(pc, run.fault);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.outcome =
        dos.ended_by_check() ? cpu::X86Cpu::Outcome::ended_by_check : cpu::X86Cpu::Outcome::fault;
    return run;
}

// Slices of 5 ms against a hang bound of 300 ms: some 60 slices fit in before a spinning program
// is given up.
cpu::X86Cpu::Limits short_bounds() {
    cpu::X86Cpu::Limits limits;
    limits.slice_ns = 5'000'000;
    limits.hang_ns = 300'000'000;
    return limits;
}

const std::string SPIN = std::string(CPU_HOSTILE_DIR) + "/SPIN.COM";

TEST(X86Cpu, AProgramThatReachesNoSeamOperationIsStoppedAsHanging) {
    pcmodel::Pc pc;
    const FencedRun run = run_fenced(pc, SPIN.c_str(), "", short_bounds());
    // The 300 ms in the text is hang_ns from short_bounds. The offset after "1000:" depends on
    // where the spin was caught, so only the text on either side of it is compared.
    EXPECT_EQ(run.fault.rfind("the program reached no seam operation for 300 ms, at 1000:", 0), 0u)
        << run.fault;
    EXPECT_NE(run.fault.find(": stopped as hanging"), std::string::npos) << run.fault;
    EXPECT_GE(run.seconds, 0.3);
    // Far above the bound, to leave room for a slow machine while still catching a fence that
    // doesn't work.
    EXPECT_LT(run.seconds, 5.0);
}

TEST(X86Cpu, TheEndCheckEndsASpinningProgram) {
    pcmodel::Pc pc;
    cpu::X86Cpu::Limits limits = short_bounds();
    // A hang bound of 60 s keeps that fence out of the way: a run that ends within 5 s was ended
    // by the check.
    limits.hang_ns = 60'000'000'000;
    int asked = 0;
    const FencedRun run =
        run_fenced(pc, SPIN.c_str(), "", limits, [&asked] { return ++asked == 3; });
    EXPECT_EQ(run.outcome, cpu::X86Cpu::Outcome::ended_by_check);
    EXPECT_EQ(run.fault, "");
    // The check says yes on its third call; a count of exactly 3 shows that it isn't asked again
    // after that.
    EXPECT_EQ(asked, 3);
    EXPECT_LT(run.seconds, 5.0);
}

// A host that sleeps in each empty keyboard poll longer than the hang bound, as tapikeyer
// sleeps while nobody types: the program waits in the BIOS, and that is no hang.
class SleepyHost : public pcmodel::Host {
  public:
    void keyboard_idle(pcmodel::Pc& pc) override {
        // The third poll asks for the stop but sleeps like the others, so the run spends about 1.2
        // s in polls, each of them longer than the 300 ms bound.
        if (++polls_ == 3) pc.request_stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    int polls_ = 0;
};

TEST(X86Cpu, AProgramWaitingInTheBiosIsNoHang) {
    pcmodel::Pc pc;
    SleepyHost host;
    pc.set_host(&host);
    const FencedRun run = run_fenced(pc, CPU_FIXTURE, "k", short_bounds());
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(host.polls_, 3);
}

}  // namespace
