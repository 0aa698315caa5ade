#include "linuxengine/device_error.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "enginehost/printable.h"

namespace linuxengine {
namespace {

std::string owning_group(const std::string& path, const char* usual) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return usual;
    const group* g = getgrgid(st.st_gid);
    return g != nullptr && g->gr_gid != 0 ? g->gr_name : usual;
}

}  // namespace

std::string device_error(const std::string& path, int error_number, const DeviceKind& kind) {
    const std::string shown = enginehost::printable(path, 0);
    switch (error_number) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return "no device " + shown + ": plug the " + kind.kind + " adapter in, or set " +
                   kind.setting + " = PATH in the settings file";
        case EACCES:
        case EPERM:
            return "no permission to open " + shown + ": join the group " +
                   owning_group(path, kind.group) + " (then log in again)";
        case EBUSY:
            return shown + " is in use by another program";
        default:
            return "cannot open " + shown + ": " + std::strerror(error_number);
    }
}

std::string no_such_port(const std::string& path, const DeviceKind& kind, const char* why) {
    return enginehost::printable(path, 0) + " is no " + kind.kind + " port (" + why + "): set " +
           kind.setting + " = PATH of a " + kind.kind + " device in the settings file";
}

}  // namespace linuxengine
