// The PC model's x86 CPU: a 16-bit real-mode processor (Unicorn) whose memory is the PC
// model's own 1 MiB image, mapped in place. Its BIOS is the PC model's: int 10h and 16h (and
// any other vector) go to Pc::interrupt, `in` goes to Pc::port_in, and a far call that
// reaches a registered far handler (the simulated engine) or the program's far-return stub
// goes to Pc::far_call; at the entry of the program's peek and poke functions (from its seam
// directory) the PC model's peek and poke are made with the same arguments. So model time
// passes as on the host build, and a waiting loop looks the same to the PC model; the
// instructions in between take no model time.
//
// The program may be anything a file holds, so the CPU is fenced (watchdog.h): at the end of
// every slice of the thread's processor time the caller's end check is asked, a program that
// has reached no seam operation for the hang bound of wall time is stopped, and so is one that
// has made the process grow past the translation bound (a program that writes into its own
// code makes Unicorn translate it again and again, and keep every translation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cpu/com_file.h"
#include "pcmodel/pc.h"

namespace cpu {

class X86Cpu {
  public:
    enum class Outcome {
        exited,          // int 21h AH=4Ch or 00h, or int 20h
        stopped,         // the PC model asked to stop during a BIOS call
        fault,           // the CPU could not go on, or the program hangs
        ended_by_check,  // the end check said so
    };

    struct Limits {
        uint64_t slice_ns = 20'000'000;          // processor time of the thread
        uint64_t hang_ns = 10'000'000'000;       // wall time without a seam operation
        uint64_t translation_bytes = 64u << 20;  // growth of the process's resident memory
    };

    // The program is loaded at segment:0100 (psp.h).
    X86Cpu(pcmodel::Pc& pc, const SeamDirectory& seam, uint16_t segment, Limits limits);
    ~X86Cpu();
    X86Cpu(const X86Cpu&) = delete;
    X86Cpu& operator=(const X86Cpu&) = delete;

    // Starts the CPU, its memory and its hooks; false with a message. Unicorn 2.0.1 takes
    // 1 GiB of address space for its translations and ends the process when it cannot have
    // it, so this checks the limit first; call it before the terminal is taken.
    bool open(std::string& error);
    // Asked at the end of each slice, in a signal handler: it may only read flags and
    // clocks. True ends the run at once (Outcome::ended_by_check).
    void set_end_check(std::function<bool()> check);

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
