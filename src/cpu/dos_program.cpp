#include "cpu/dos_program.h"

#include "cpu/host_layout.h"
#include "cpu/psp.h"
#include "cpu/x86_cpu.h"
#include "loaded/library.h"

namespace cpu {

DosProgram::DosProgram() = default;
DosProgram::~DosProgram() = default;

bool DosProgram::open(const std::string& path, std::string& error) {
    // Unicorn is opened here, before the terminal is taken, so that a missing one is told
    // plainly and at once.
    if (!loaded::unicorn().load()) {
        error = loaded::unicorn().error();
        return false;
    }
    return read_com_file(path, com_, error);
}

bool DosProgram::load(pcmodel::Pc& pc, const std::vector<std::string>& arguments,
                      std::string& error) {
    if (!load_com(pc.memory(), com_, arguments, error)) return false;
    const ProgramLayout layout{PSP_SEGMENT, com_.seam.shared_data, com_.seam.far_return_stub};
    pc.set_call_view([layout](pcmodel::FarCall& call) { show_in_host_layout(call, layout); });
    cpu_ = std::make_unique<X86Cpu>(pc, com_.seam, PSP_SEGMENT, limits_);
    cpu_->set_end_check(end_check_);
    return cpu_->open(error);
}

pcmodel::RunResult DosProgram::run(pcmodel::Pc& pc, std::string& fault) {
    X86Cpu::Outcome outcome = X86Cpu::Outcome::fault;
    ended_by_check_ = false;
    if (cpu_ == nullptr) {
        fault = "the program was not loaded";
        return {true, 0};
    }
    // Pc::run makes the PC the running one and turns its exit and stop into the result; they
    // are called here, outside the CPU, with nothing on this frame to destroy.
    const pcmodel::RunResult result = pc.run([&] {
        outcome = cpu_->execute();
        if (outcome == X86Cpu::Outcome::exited) pc.exit_program(cpu_->exit_status());
        if (outcome == X86Cpu::Outcome::stopped) pc.stop_program();
    });
    fault = outcome == X86Cpu::Outcome::fault ? cpu_->fault() : std::string();
    ended_by_check_ = outcome == X86Cpu::Outcome::ended_by_check;
    if (ended_by_check_) return {false, 0};
    return result;
}

}  // namespace cpu
