// Any file as --program: the bytes are a .COM, run on the PC model's x86 CPU beside the
// simulated engine, with keys typed at each look at the empty keyboard. Whatever the bytes do,
// the host must live: the run ends (by itself, by the keys, by a CPU fault, or by a fence) and
// says why; a crash, an abort, a hang past libFuzzer's timeout or memory past its limit is a
// finding (a failed check in the program's own code among them). The fences are short here,
// and a run ends after a second of wall time, so that a spinning input costs little (a store
// on the CPU is a malloc in Unicorn, and slow under ASan).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu/com_file.h"
#include "cpu/dos_program.h"
#include "cpu/fatal_signals.h"
#include "pcmodel/keyboard_layout.h"
#include "pcmodel/pc.h"
#include "enginehost/hosted_engine.h"
#include "support/finding.h"

namespace {

constexpr int KEYS = 4;
constexpr auto RUN_BOUND = std::chrono::seconds(1);
// A program that takes no keys for this long of model time is stopped, as the headless
// runner stops it.
constexpr uint64_t KEYBOARD_UNREAD_NS = 5'000'000'000;

class Typist : public pcmodel::Host {
  public:
    void keyboard_idle(pcmodel::Pc& pc) override {
        looked_ns_ = pc.now_ns();
        using namespace pcmodel::key;
        constexpr uint16_t keys[] = {down, enter, esc, esc};
        if (typed_ == KEYS) {
            pc.request_stop();
            return;
        }
        pc.type_key(keys[typed_++ % std::size(keys)]);
    }
    void time_passed(pcmodel::Pc& pc) override {
        if (pc.now_ns() - looked_ns_ >= KEYBOARD_UNREAD_NS) hanging_ = true;
    }
    bool hanging() const { return hanging_; }

  private:
    int typed_ = 0;
    uint64_t looked_ns_ = 0;
    bool hanging_ = false;
};

// Runs the .COM; false when it was not one.
bool run_input(const uint8_t* data, size_t size) {
    cpu::ComFile com;
    std::string error;
    if (!cpu::parse_com(std::vector<uint8_t>(data, data + size), com, error)) return false;

    pcmodel::Pc pc;
    pc.record_far_calls(false);
    enginehost::HostedEngine engine(pc);
    engine.install();
    Typist typist;
    pc.set_host(&typist);

    cpu::DosProgram program;
    program.adopt(std::move(com));
    cpu::X86Cpu::Limits limits;
    limits.slice_ns = 5'000'000;
    limits.hang_ns = 250'000'000;
    program.set_limits(limits);
    // Asked in a signal handler: steady_clock is clock_gettime.
    const auto give_up = std::chrono::steady_clock::now() + RUN_BOUND;
    program.set_end_check([&typist, give_up] {
        return typist.hanging() || std::chrono::steady_clock::now() > give_up;
    });
    FUZZ_CHECK(program.load(pc, {engine.argument()}, error), "the CPU did not start: %s",
               error.c_str());
    std::string fault;
    program.run(pc, fault);
    return true;
}

// An engine Unicorn aborted in is never touched again, not even freed (some 7.5 MB). Once a
// few are kept, an input first runs in a child process, whose memory goes with it, and runs
// here (for its coverage and its findings) only where the library did not abort in the child:
// a crash in the child then comes back here as well.
constexpr int ABORTED_ENGINES_KEPT = 8;
constexpr int CHILD_LIBRARY_ABORTED = 3;

}  // namespace

// As both programs do: Unicorn's abort on code its translator cannot take comes back as a fault
// of the run; any other fatal signal still reaches libFuzzer's handler, a finding.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cpu::guard_fatal_signals("fuzz_program");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (cpu::library_aborts() >= ABORTED_ENGINES_KEPT) {
        const pid_t child = fork();
        if (child == 0) {
            const int before = cpu::library_aborts();
            run_input(data, size);
            std::_Exit(cpu::library_aborts() > before ? CHILD_LIBRARY_ABORTED : 0);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
            WEXITSTATUS(status) == CHILD_LIBRARY_ABORTED) {
            return 0;
        }
    }
    return run_input(data, size) ? 0 : -1;
}
