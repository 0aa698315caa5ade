// The program's arguments from the DOS command tail (PSP:0080: a length byte, then the text,
// ended by a carriage return), split the way the DOS C runtimes split it: at blanks and tabs,
// with no quoting.
#pragma once

#include <stdint.h>

// Room for every argument a 127-byte tail can hold.
constexpr int16_t MAX_TAIL_ARGUMENTS = 64;

// Splits the tail in place and puts a pointer to each argument into args, followed by a null
// pointer; returns the number of arguments.
int16_t split_command_tail(uint8_t* tail, char** args);
