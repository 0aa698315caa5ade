// The PC model's x86 CPU: a 16-bit real-mode processor (Unicorn) whose memory is the PC
// model's own 1 MiB image, mapped in place. Its BIOS is the PC model's: int 10h and 16h (and
// any other vector) go to Pc::interrupt, `in` goes to Pc::port_in, and a far call that
// reaches a registered far handler (the simulated engine) or the program's far-return stub
// goes to Pc::far_call; at the entry of the program's peek and poke functions (from its seam
// directory) the PC model's peek and poke are made with the same arguments. So model time
// passes as on the host build, and a waiting loop looks the same to the PC model; the
// instructions in between take no model time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cpu/com_file.h"
#include "pcmodel/pc.h"

namespace cpu {

class X86Cpu {
  public:
    enum class Outcome {
        exited,   // int 21h AH=4Ch or 00h, or int 20h
        stopped,  // the PC model asked to stop during a BIOS call
        fault,    // the CPU could not go on
    };

    // The program is loaded at segment:0100 (psp.h).
    X86Cpu(pcmodel::Pc& pc, const SeamDirectory& seam, uint16_t segment);
    ~X86Cpu();
    X86Cpu(const X86Cpu&) = delete;
    X86Cpu& operator=(const X86Cpu&) = delete;

    // Runs the program from segment:0100 with the registers DOS sets for a .COM. Call it
    // inside Pc::run, which makes the PC the running one.
    Outcome execute();
    uint8_t exit_status() const;
    const std::string& fault() const;  // what the CPU met, with its CS:IP

    struct State;  // opaque: Unicorn and its hooks

  private:
    std::unique_ptr<State> state_;
};

}  // namespace cpu
