#include "dosengine/settings_file.h"

#include "dosengine/dos.h"
#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"

extern "C" void tpk_critical_error_entry();

namespace settings_file {
namespace {

constexpr char TEMPORARY_EXTENSION[3] = {'$', '$', '$'};

uint16_t address(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

bool write_all(uint16_t handle, const void* data, uint16_t bytes) {
    dos::Registers r = dos::with_ah(dos::write_file);
    r.bx = handle;
    r.cx = bytes;
    r.dx = address(data);
    return dos::call(r) && r.ax == bytes;  // fewer: the disk is full
}

bool write_file(const char* path, const keyer::Settings& settings) {
    dos::Registers r = dos::with_ah(dos::create_file);
    r.dx = address(path);
    if (!dos::call(r)) return false;
    const uint16_t handle = r.ax;
    const uint16_t bytes = sizeof(keyer::Settings);
    const uint16_t sum = sum_of(settings);
    bool ok = write_all(handle, SIGNATURE, sizeof SIGNATURE) && write_all(handle, &bytes, 2) &&
              write_all(handle, &settings, bytes) && write_all(handle, &sum, 2);
    r = dos::with_ah(dos::close_file);
    r.bx = handle;
    return dos::call(r) && ok;  // the close writes what is still buffered
}

bool remove(const char* path) {
    dos::Registers r = dos::with_ah(dos::delete_file);
    r.dx = address(path);
    return dos::call(r);
}

uint32_t set_vector(uint8_t number, uint32_t vector) {
    const auto at = static_cast<uint16_t>(number * 4);
    io::disable();
    const uint32_t old = io::peek16(0, at) | static_cast<uint32_t>(io::peek16(0, at + 2)) << 16;
    io::poke16(0, at, static_cast<uint16_t>(vector));
    io::poke16(0, at + 2, static_cast<uint16_t>(vector >> 16));
    return old;
}

}  // namespace

uint16_t sum_of(const keyer::Settings& settings) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&settings);
    uint16_t sum = 0;
    for (uint16_t i = 0; i < sizeof settings; ++i) sum = static_cast<uint16_t>(sum * 31 + bytes[i]);
    return sum;
}

void temporary_path(const char* path, char* out, uint16_t bytes) {
    uint16_t n = 0;
    for (; n + 1 < bytes && path[n] != '\0'; ++n) out[n] = path[n];
    out[n] = '\0';
    for (uint16_t i = 0; i < 3 && n > i; ++i) out[n - 3 + i] = TEMPORARY_EXTENSION[i];
}

uint16_t save(const char* path, const keyer::Settings& settings) {
    char temporary[resident::PATH_BYTES];
    temporary_path(path, temporary, sizeof temporary);
    // A disk that is not ready or is write-protected fails the call instead of asking
    // "Abort, Retry, Fail" over setup's form.
    const uint32_t handler = static_cast<uint32_t>(io::own_segment()) << 16 |
                             address(reinterpret_cast<const void*>(&tpk_critical_error_entry));
    const uint32_t previous = set_vector(vectors::critical_error, handler);
    bool ok = write_file(temporary, settings);
    if (ok) {
        // DOS renames onto no existing file. Should the rename fail after the delete, the
        // loader still finds the settings in the temporary file.
        remove(path);
        dos::Registers r = dos::with_ah(dos::rename_file);
        r.dx = address(temporary);
        r.di = address(path);
        r.es = io::own_segment();
        ok = dos::call(r);
    } else {
        remove(temporary);
    }
    set_vector(vectors::critical_error, previous);
    return ok ? 1 : 0;
}

}  // namespace settings_file
