// Tells when input devices may have come or gone, through file descriptors that join the
// program's poll(): a program that waits wakes for a joystick plugged in and for nothing
// else. It reads what SDL's own joystick support reads at each of its looks: udev's
// announcements for input and hidraw devices, and where udev does not run, the entries of
// /dev/input (watched on /dev until that folder is there).
#pragma once

#include <poll.h>

#include <string>

struct udev;
struct udev_monitor;

namespace linuxengine {

class DeviceWatch {
  public:
    // `folder` is where the devices appear; its parent is watched until it is there.
    explicit DeviceWatch(std::string folder = "/dev/input");
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // As far as the system allows; what it does not, is never told.
    void open();
    // The descriptors to wait on, up to `max` of them; how many.
    int fds(pollfd* out, int max) const;
    // Something came or went since the last call; takes in what is waiting, never blocks.
    bool changed();

  private:
    void watch_folder();
    bool read_inotify();

    std::string folder_;
    std::string parent_;
    std::string name_;  // the folder's name in its parent
    struct udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int inotify_ = -1;
    int watch_ = -1;
    bool on_parent_ = false;  // the folder is not there yet: its parent is watched for it
};

}  // namespace linuxengine
