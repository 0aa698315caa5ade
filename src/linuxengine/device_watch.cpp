#include "linuxengine/device_watch.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace linuxengine {
namespace {

constexpr uint32_t folder_events = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace

DeviceWatch::DeviceWatch(std::string folder) : folder_(std::move(folder)) {
    const size_t slash = folder_.rfind('/');
    parent_ = slash == 0 ? "/" : folder_.substr(0, slash);
    name_ = folder_.substr(slash + 1);
}

DeviceWatch::~DeviceWatch() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    if (inotify_ >= 0) close(inotify_);
}

void DeviceWatch::open() {
    udev_ = udev_new();
    if (udev_ != nullptr) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ != nullptr) {
        // Filtered in the kernel: other devices wake nobody.
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
        if (udev_monitor_enable_receiving(monitor_) < 0) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
    }
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0) watch_folder();
}

void DeviceWatch::watch_folder() {
    if (watch_ >= 0) inotify_rm_watch(inotify_, watch_);
    watch_ = inotify_add_watch(inotify_, folder_.c_str(), folder_events | IN_ONLYDIR);
    on_parent_ = watch_ < 0;
    if (on_parent_)
        watch_ = inotify_add_watch(inotify_, parent_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

int DeviceWatch::fds(pollfd* out, int max) const {
    int n = 0;
    const int monitor_fd = monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1;
    for (const int fd : {monitor_fd, watch_ >= 0 ? inotify_ : -1}) {
        if (fd >= 0 && n < max) out[n++] = {fd, POLLIN, 0};
    }
    return n;
}

bool DeviceWatch::read_inotify() {
    bool changed = false;
    alignas(inotify_event) char buf[4096];
    ssize_t n = 0;
    while ((n = read(inotify_, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < n;) {
            inotify_event e;
            std::memcpy(&e, buf + at, sizeof e);
            const char* name = buf + at + sizeof e;
            at += static_cast<ssize_t>(sizeof e + e.len);
            if ((e.mask & IN_IGNORED) != 0 && e.wd == watch_) {
                watch_ = -1;  // the folder went: back to waiting for it on /dev
                changed = true;
            } else if ((e.mask & IN_IGNORED) != 0) {
                // the watch given up for another
            } else if (!on_parent_ || (e.len > 0 && name_ == name)) {
                changed = true;
            }
        }
    }
    if (changed && (on_parent_ || watch_ < 0)) watch_folder();
    return changed;
}

bool DeviceWatch::changed() {
    bool changed = false;
    if (monitor_ != nullptr && readable(udev_monitor_get_fd(monitor_))) {
        while (udev_device* d = udev_monitor_receive_device(monitor_)) {
            udev_device_unref(d);
            changed = true;
        }
    }
    // A watch moved from the parent to the folder leaves word of the old one behind: that too
    // is taken in now, not at a wake of its own.
    while (inotify_ >= 0 && readable(inotify_)) changed |= read_inotify();
    return changed;
}

}  // namespace linuxengine
