#include "dosengine/settings_load.h"

#include "dosengine/dos.h"
#include "dosengine/resident.h"
#include "dosengine/settings_file.h"
#include "dosengine/transient.h"
#include "keyer/form_range.h"

namespace settings_file {
namespace {

constexpr uint8_t READ_ONLY = 0;

enum class Read { missing, read, bad };

template <typename T>
uint16_t address(T* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

LOADER bool valid(const Image& image) {
    for (uint8_t i = 0; i < sizeof SIGNATURE; ++i) {
        if (image.signature[i] != SIGNATURE[i]) return false;
    }
    if (image.bytes != sizeof(keyer::Settings) || image.sum != sum_of(image.settings)) {
        return false;
    }
    for (uint8_t s = 0; s <= static_cast<uint8_t>(keyer::Setting::iambic); ++s) {
        if (!keyer::in_form_range(image.settings, static_cast<keyer::Setting>(s))) return false;
    }
    return true;
}

LOADER Read read(const char* path, Image& image) {
    dos::Registers r = dos::with_ah(dos::open_file);
    r.ax |= READ_ONLY;
    r.dx = address(path);
    if (!dos::call(r)) return Read::missing;
    const uint16_t handle = r.ax;
    r = dos::with_ah(dos::read_file);
    r.bx = handle;
    r.cx = sizeof image + 1;  // one more: a longer file is not one of ours
    r.dx = address(&image);
    const bool whole = dos::call(r) && r.ax == sizeof image;
    r = dos::with_ah(dos::close_file);
    r.bx = handle;
    dos::call(r);
    return whole && valid(image) ? Read::read : Read::bad;
}

}  // namespace

LOADER Loaded load(const char* path, keyer::Settings& settings) {
    struct {
        Image image;
        char spare;
    } buffer;
    Read result = read(path, buffer.image);
    if (result == Read::missing) {
        char temporary[resident::PATH_BYTES];
        temporary_path(path, temporary, sizeof temporary);
        result = read(temporary, buffer.image);
    }
    if (result == Read::read) settings = buffer.image.settings;
    if (result == Read::missing) return Loaded::none;
    return result == Read::read ? Loaded::read : Loaded::unreadable;
}

}  // namespace settings_file
