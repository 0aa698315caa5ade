#include "loaded/library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace loaded {

bool Library::load() {
    if (tried_) return handle_ != nullptr;
    tried_ = true;
    const char* name = soname_;
    // Not for a program running with more rights than its user's.
    const char* other = secure_getenv(test_variable_);
    // A name with a slash is ignored, as dlopen would take it for a path.
    if (other != nullptr && other[0] != '\0' && std::strchr(other, '/') == nullptr) name = other;
    // RTLD_NOW makes unresolved symbols fail here, not in a later call.
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = std::string("needs ") + what_ + " (" + (why != nullptr ? why : name) + ")";
    }
    return handle_ != nullptr;
}

void* Library::symbol(const char* name) {
    if (!load()) return nullptr;
    void* found = dlsym(handle_, name);
    // Another library of that name, or one too old: its failures are told by what it lacks,
    // not by an error text of its own that knows nothing of it.
    if (found == nullptr && error_.empty()) {
        const char* why = dlerror();
        error_ = std::string("needs ") + what_ + ", which lacks " + name + " (" +
                 (why != nullptr ? why : soname_) + ")";
    }
    return found;
}

Library& pulse() {
    static Library library("libpulse", TAPIKEYER_SONAME_PULSE, "TAPIKEYER_TEST_LIB_PULSE");
    return library;
}

// The local static exists from the first call, so other files can bind to it during their own
// static initialization.
Library& sdl2() {
    static Library library("SDL2", TAPIKEYER_SONAME_SDL2, "TAPIKEYER_TEST_LIB_SDL2");
    return library;
}

Library& sndfile() {
    static Library library("libsndfile", TAPIKEYER_SONAME_SNDFILE, "TAPIKEYER_TEST_LIB_SNDFILE");
    return library;
}

Library& unicorn() {
    static Library library("libunicorn", TAPIKEYER_SONAME_UNICORN, "TAPIKEYER_TEST_LIB_UNICORN");
    return library;
}

Library& asound() {
    static Library library("ALSA", TAPIKEYER_SONAME_ASOUND, "TAPIKEYER_TEST_LIB_ASOUND");
    return library;
}

Library& udev() {
    static Library library("libudev", TAPIKEYER_SONAME_UDEV, "TAPIKEYER_TEST_LIB_UDEV");
    return library;
}

}  // namespace loaded
