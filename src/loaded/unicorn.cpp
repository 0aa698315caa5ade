// Unicorn's functions the x86 CPU calls; only a run with --program opens the library.
// Without it each fails with UC_ERR_ARCH ("Invalid/unsupported architecture").
#include <unicorn/unicorn.h>

#include <cstdarg>

#include "loaded/library.h"

namespace {
// Shared by all forwarders below, so the first Unicorn call of any kind opens the library and a
// failed lookup's text is there for uc_strerror.
loaded::Library& uc = loaded::unicorn();
}

// The two queries answer 0 and false without the library, since they have no error code to return.
// In the fallback case the forwarders do not touch their output parameters: after a failed uc_open
// the caller's engine pointer holds what it held before.
LOADED_FORWARD(uc, unsigned int, uc_version, (unsigned int* major, unsigned int* minor),
               (major, minor), 0)
LOADED_FORWARD(uc, bool, uc_arch_supported, (uc_arch arch), (arch), false)
LOADED_FORWARD(uc, uc_err, uc_open, (uc_arch arch, uc_mode mode, uc_engine** engine),
               (arch, mode, engine), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_close, (uc_engine * engine), (engine), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_query, (uc_engine * engine, uc_query_type type, size_t* result),
               (engine, type, result), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_errno, (uc_engine * engine), (engine), UC_ERR_ARCH)
extern "C" const char* uc_strerror(uc_err code) {
    // Looked up before error() is read, because the lookup may be what opens the library and
    // records why that failed.
    static const auto real = loaded::function<decltype(&::uc_strerror)>(uc, "uc_strerror");
    // When the loader has recorded a failure, its text is returned whatever the code is, since
    // UC_ERR_ARCH from a forwarder would otherwise read as a complaint about the architecture.
    return real != nullptr && uc.error().empty() ? real(code) : uc.error().c_str();
}
LOADED_FORWARD(uc, uc_err, uc_reg_write, (uc_engine * engine, int id, const void* value),
               (engine, id, value), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_reg_read, (uc_engine * engine, int id, void* value),
               (engine, id, value), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_write,
               (uc_engine * engine, uint64_t address, const void* bytes, size_t size),
               (engine, address, bytes, size), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_read,
               (uc_engine * engine, uint64_t address, void* bytes, size_t size),
               (engine, address, bytes, size), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_emu_start,
               (uc_engine * engine, uint64_t begin, uint64_t until, uint64_t timeout, size_t count),
               (engine, begin, until, timeout, count), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_emu_stop, (uc_engine * engine), (engine), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_hook_del, (uc_engine * engine, uc_hook hook), (engine, hook),
               UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_map,
               (uc_engine * engine, uint64_t address, size_t size, uint32_t perms),
               (engine, address, size, perms), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_map_ptr,
               (uc_engine * engine, uint64_t address, size_t size, uint32_t perms, void* ptr),
               (engine, address, size, perms, ptr), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_unmap, (uc_engine * engine, uint64_t address, size_t size),
               (engine, address, size), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_protect,
               (uc_engine * engine, uint64_t address, size_t size, uint32_t perms),
               (engine, address, size, perms), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_mem_regions,
               (uc_engine * engine, uc_mem_region** regions, uint32_t* count),
               (engine, regions, count), UC_ERR_ARCH)
LOADED_FORWARD(uc, uc_err, uc_free, (void* memory), (memory), UC_ERR_ARCH)

// The two with variable arguments pass on as many as their own rules say they take.
extern "C" uc_err uc_hook_add(uc_engine* engine, uc_hook* hook, int type, void* callback,
                              void* data, uint64_t begin, uint64_t end, ...) {
    // The macro cannot define this one: C++ has no way to hand a received "..." on to another
    // variadic function, so the extra arguments are read here and passed again by name.
    static const auto real = loaded::function<decltype(&::uc_hook_add)>(uc, "uc_hook_add");
    // Leaves before va_start, so there is no va_end to run on this path.
    if (real == nullptr) return UC_ERR_ARCH;
    va_list more;
    va_start(more, end);
    uc_err err;
    // The hook type alone tells how many extra arguments the caller passed. Reading one that was
    // not passed is undefined, so a new hook type with extra arguments needs a branch of its own
    // here.
    if (type == UC_HOOK_INSN) {
        const int instruction = va_arg(more, int);
        err = real(engine, hook, type, callback, data, begin, end, instruction);
    } else if (type == UC_HOOK_TCG_OPCODE) {
        // Read in two statements, not inside the call below, because the order in which a call's
        // arguments are evaluated is not fixed and the two could be swapped.
        const int opcode = va_arg(more, int);
        const int flags = va_arg(more, int);
        err = real(engine, hook, type, callback, data, begin, end, opcode, flags);
    } else {
        err = real(engine, hook, type, callback, data, begin, end);
    }
    // The result is held in err so that all three branches pass through this va_end before
    // returning.
    va_end(more);
    return err;
}

// A control's argument count is in its bits 26 to 29; each argument is an integer or a
// pointer, passed on in a 64-bit slot.
extern "C" uc_err uc_ctl(uc_engine* engine, uc_control_type control, ...) {
    static const auto real = loaded::function<decltype(&::uc_ctl)>(uc, "uc_ctl");
    if (real == nullptr) return UC_ERR_ARCH;
    uint64_t a[4] = {0, 0, 0, 0};
    // The mask drops the bits above the count. For 0x88000000 the shift gives 0x22 and the mask
    // leaves 2 arguments.
    const unsigned count = (static_cast<unsigned>(control) >> 26) & 0xF;
    // Four bits can say up to 15, but the array and the switch below hold 4. A larger count is
    // refused before anything is read, with a code that differs from the one for an absent
    // library.
    if (count > 4) return UC_ERR_ARG;
    va_list more;
    // uc_control_type's values all fit an int, so its promotion changes nothing; clang warns
    // of any enum as va_start's last parameter.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
    va_start(more, control);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    // Reads just as many arguments as the control announces; reading past those passed would be
    // undefined.
    for (unsigned i = 0; i < count; ++i) a[i] = va_arg(more, uint64_t);
    va_end(more);
    // The number of arguments in a call is fixed when it is compiled, so each count has its own
    // call. The default case is exactly 4, as larger counts have already returned.
    switch (count) {
        case 0:
            return real(engine, control);
        case 1:
            return real(engine, control, a[0]);
        case 2:
            return real(engine, control, a[0], a[1]);
        case 3:
            return real(engine, control, a[0], a[1], a[2]);
        default:
            return real(engine, control, a[0], a[1], a[2], a[3]);
    }
}
