// The loader's messages on standard output.
#pragma once

#include <stdint.h>

namespace console {

void print(const char* text);
void print_number(uint32_t value);
void print_line(const char* text);

}  // namespace console
