// A shared library opened the first time one of its functions is called, not when the program
// starts: the start maps only what every run needs, and a library that is missing costs only
// the feature that uses it. The forwarding files beside this one (sdl2.cpp, sndfile.cpp, ...)
// define the library's functions the program calls; each calls through a pointer taken from
// the library on first use, or fails as the library itself would when it cannot be opened.
#pragma once

#include <string>

namespace loaded {

class Library {
  public:
    // `soname` as the build found it; `test_variable` names an environment variable that, for
    // the tests, opens another name instead (one without a slash: the loader's own search
    // path applies), for example one that does not exist.
    Library(const char* what, const char* soname, const char* test_variable)
        : what_(what), soname_(soname), test_variable_(test_variable) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the library if that is still to do; false when it cannot be.
    bool load();
    // Why load() failed: "needs SDL2 (libSDL2-2.0.so.0: cannot open shared object file: ...)";
    // or, once a function was looked for in vain, "needs SDL2, which lacks NAME (...)".
    const std::string& error() const { return error_; }
    // The function or nullptr (also when the library cannot be opened).
    void* symbol(const char* name);

  private:
    const char* what_;
    const char* soname_;
    const char* test_variable_;
    bool tried_ = false;
    void* handle_ = nullptr;
    std::string error_;
};

Library& pulse();
Library& sdl2();
Library& sndfile();
Library& unicorn();
Library& asound();
Library& udev();

// The function `name` of `library` as a pointer of type F, taken once.
template <typename F>
F function(Library& library, const char* name) {
    return reinterpret_cast<F>(library.symbol(name));
}

}  // namespace loaded

// Defines the library function NAME (declared by the library's own header) so that it
// forwards to the library, or returns FAIL when the library or the function is not there.
#define LOADED_FORWARD(LIBRARY, RET, NAME, PARAMS, ARGS, FAIL)                        \
    extern "C" RET NAME PARAMS {                                                      \
        static const auto real = loaded::function<decltype(&::NAME)>(LIBRARY, #NAME); \
        if (real == nullptr) return FAIL;                                             \
        return real ARGS;                                                             \
    }
#define LOADED_FORWARD_VOID(LIBRARY, NAME, PARAMS, ARGS)                              \
    extern "C" void NAME PARAMS {                                                     \
        static const auto real = loaded::function<decltype(&::NAME)>(LIBRARY, #NAME); \
        if (real != nullptr) real ARGS;                                               \
    }
