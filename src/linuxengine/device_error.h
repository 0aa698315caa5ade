// What a person reads when a switch interface's device cannot be used: the path, what is
// wrong, and what to do about it.
#pragma once

#include <string>

namespace linuxengine {

// A device of `kind` ("serial", "parallel") for the setting `setting` (com1, lpt2, ...).
struct DeviceKind {
    const char* kind;
    const char* group;  // that usually owns such devices: dialout, lp
    const char* setting;
};

// From an open() that failed with `error_number`. Without permission, the device's own group
// is named where joining it would open the device, or else that no group does; a device in
// use names the program that holds it, where it can be seen (not in `own_fd`, the
// program's own descriptor of it).
std::string device_error(const std::string& path, int error_number, const DeviceKind& kind,
                         int own_fd = -1);
// "tapikeyer (pid 1234)" for a process that has `path` open, not counting `own_fd` of this
// one; empty when none can be seen.
std::string holder_of(const std::string& path, int own_fd = -1);
// The path opened but is no such port: `why` says what failed.
std::string no_such_port(const std::string& path, const DeviceKind& kind, const char* why);

}  // namespace linuxengine
