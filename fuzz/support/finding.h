// A broken invariant is a finding as much as a crash: say what broke and abort, so that
// libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_FAIL(...)                                                \
    do {                                                              \
        std::fprintf(stderr, "finding: %s:%d: ", __FILE__, __LINE__); \
        std::fprintf(stderr, __VA_ARGS__);                            \
        std::fputc('\n', stderr);                                     \
        std::abort();                                                 \
    } while (0)

#define FUZZ_CHECK(condition, ...)                \
    do {                                          \
        if (!(condition)) FUZZ_FAIL(__VA_ARGS__); \
    } while (0)
