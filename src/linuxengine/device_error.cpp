#include "linuxengine/device_error.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "enginehost/printable.h"

namespace linuxengine {
namespace {

// The same file, or for a device the same device under another name.
bool same_file(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_number(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

std::string process_name(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "a program" : enginehost::printable(name, 0);
}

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

std::string holder_of(const std::string& path, int own_fd) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return "";
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return "";
    std::string found;
    while (found.empty()) {
        const dirent* p = readdir(proc);
        if (p == nullptr) break;
        if (!is_number(p->d_name)) continue;
        const std::string pid = p->d_name;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* dir = opendir(fds.c_str());
        if (dir == nullptr) continue;  // another user's
        while (const dirent* f = readdir(dir)) {
            if (!is_number(f->d_name)) continue;
            if (pid == self && std::atoi(f->d_name) == own_fd) continue;
            struct stat st {};
            if (stat((fds + "/" + f->d_name).c_str(), &st) == 0 && same_file(st, target)) {
                found = process_name(pid) + " (pid " + pid + ")";
                break;
            }
        }
        closedir(dir);
    }
    closedir(proc);
    return found;
}

std::string device_error(const std::string& path, int error_number, const DeviceKind& kind,
                         int own_fd) {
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
        case EBUSY: {
            const std::string holder = holder_of(path, own_fd);
            return shown + " is in use by another program" +
                   (holder.empty() ? std::string() : ": " + holder) + "; end it, or set " +
                   kind.setting + " = PATH of another " + kind.kind + " device";
        }
        default:
            return "cannot open " + shown + ": " + std::strerror(error_number);
    }
}

std::string no_such_port(const std::string& path, const DeviceKind& kind, const char* why) {
    return enginehost::printable(path, 0) + " is no " + kind.kind + " port (" + why + "): set " +
           kind.setting + " = PATH of a " + kind.kind + " device in the settings file";
}

}  // namespace linuxengine
