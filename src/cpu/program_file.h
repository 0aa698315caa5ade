// Where --program finds its file.
#pragma once

#include <string>

namespace cpu {

// `name` as given, unless it is a bare name (no folder) of no file in the current folder:
// then the copy `cmake --install` put beside the running program, PREFIX/share/tapikeyer/NAME,
// when there is one there.
std::string program_file(const std::string& name);

}  // namespace cpu
