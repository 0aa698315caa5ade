// The genuine DOS program on the PC model: a .COM file read and checked, loaded as DOS loads
// it and run on the PC model's x86 CPU, with the same BIOS, engine and time as the host build.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpu/com_file.h"
#include "cpu/x86_cpu.h"
#include "pcmodel/pc.h"

namespace cpu {

class DosProgram {
  public:
    DosProgram();
    ~DosProgram();
    DosProgram(const DosProgram&) = delete;
    DosProgram& operator=(const DosProgram&) = delete;

    // False with a message naming the file: missing, unreadable, empty, too big for a .COM
    // or without the seam directory.
    bool open(const std::string& path, std::string& error);
    // A .COM already read and checked (parse_com).
    void adopt(ComFile com) { com_ = std::move(com); }
    // The CPU's fences (x86_cpu.h); before load.
    void set_limits(const X86Cpu::Limits& limits) { limits_ = limits; }
    // Asked at the end of each slice of the CPU, in a signal handler (x86_cpu.h); true ends
    // the run at once.
    void set_end_check(std::function<bool()> check) { end_check_ = std::move(check); }
    // Loads it into the PC with the arguments in its command tail, has the PC record its
    // engine calls in the host build's layout (host_layout.h) and starts the CPU. False with
    // a message when the arguments do not fit in a command tail or the CPU cannot start.
    bool load(pcmodel::Pc& pc, const std::vector<std::string>& arguments, std::string& error);
    // Runs it until it ends or the PC is asked to stop while it waits for a key, as Pc::run
    // runs the host build. `fault` tells why the CPU could not go on, and is empty otherwise.
    pcmodel::RunResult run(pcmodel::Pc& pc, std::string& fault);
    // The last run ended because the end check said so.
    bool ended_by_check() const { return ended_by_check_; }

  private:
    ComFile com_{};
    X86Cpu::Limits limits_{};
    std::function<bool()> end_check_;
    std::unique_ptr<X86Cpu> cpu_;
    bool ended_by_check_ = false;
};

}  // namespace cpu
