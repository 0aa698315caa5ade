#include "cpu/dos_program.h"

#include "cpu/host_layout.h"
#include "cpu/psp.h"
#include "cpu/x86_cpu.h"
#include "loaded/library.h"

namespace cpu {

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
    return true;
}

pcmodel::RunResult DosProgram::run(pcmodel::Pc& pc, std::string& fault) {
    X86Cpu cpu(pc, com_.seam, PSP_SEGMENT);
    X86Cpu::Outcome outcome = X86Cpu::Outcome::fault;
    // Pc::run makes the PC the running one and turns its exit and stop into the result; they
    // are called here, outside the CPU, with nothing on this frame to destroy.
    const pcmodel::RunResult result = pc.run([&] {
        outcome = cpu.execute();
        if (outcome == X86Cpu::Outcome::exited) pc.exit_program(cpu.exit_status());
        if (outcome == X86Cpu::Outcome::stopped) pc.stop_program();
    });
    fault = outcome == X86Cpu::Outcome::fault ? cpu.fault() : std::string();
    return result;
}

}  // namespace cpu
