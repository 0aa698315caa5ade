// The genuine DOS program on the PC model: a .COM file read and checked, loaded as DOS loads
// it and run on the PC model's x86 CPU, with the same BIOS, engine and time as the host build.
#pragma once

#include <string>
#include <vector>

#include "cpu/com_file.h"
#include "pcmodel/pc.h"

namespace cpu {

class DosProgram {
  public:
    // False with a message naming the file: missing, unreadable, empty, too big for a .COM
    // or without the seam directory.
    bool open(const std::string& path, std::string& error);
    // Loads it into the PC with the arguments in its command tail, and has the PC record its
    // engine calls in the host build's layout (host_layout.h). False with a message when the
    // arguments do not fit in a command tail.
    bool load(pcmodel::Pc& pc, const std::vector<std::string>& arguments, std::string& error);
    // Runs it until it ends or the PC is asked to stop while it waits for a key, as Pc::run
    // runs the host build. `fault` tells why the CPU could not go on, and is empty otherwise.
    pcmodel::RunResult run(pcmodel::Pc& pc, std::string& fault);

  private:
    ComFile com_{};
};

}  // namespace cpu
