#include "linuxengine/device_error.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "enginehost/printable.h"

namespace linuxengine {
namespace {

std::string group_name(gid_t gid) {
    const group* g = getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

std::string user_name(uid_t uid) {
    const passwd* p = getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

// What to do without permission: join the device's group where that opens it for reading and
// writing; a group of root, or one without both, is no way in.
std::string permission_advice(const std::string& path, const char* usual) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::string("join the group ") + usual + " (then log in again)";
    const mode_t rw = S_IRGRP | S_IWGRP;
    if ((st.st_mode & rw) == rw && st.st_gid != 0)
        return "join the group " + enginehost::printable(group_name(st.st_gid), 0) +
               " (then log in again)";
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "no group gives access to it (owner " + enginehost::printable(user_name(st.st_uid), 0) +
           ", group " + enginehost::printable(group_name(st.st_gid), 0) + ", mode " + mode +
           "); an administrator can give it a group of its own, with a udev rule";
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
            return "no permission to open " + shown + ": " + permission_advice(path, kind.group);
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
