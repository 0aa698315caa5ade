// libudev's functions the game port's watch for joysticks coming and going calls; SDL's own
// joystick support brings the library in.
#include <libudev.h>

#include "loaded/library.h"

namespace {
// Only binds the reference; the library is opened by the first udev call that is forwarded.
loaded::Library& libudev = loaded::udev();
}

// Fallbacks follow libudev's conventions: nullptr from the functions that create or receive an
// object, a negative errno from the monitor's setup calls, and -1, which is no valid descriptor,
// from udev_monitor_get_fd. The unref functions return nullptr in libudev too, so a caller that
// assigns their result sees no difference.
LOADED_FORWARD(libudev, struct udev*, udev_new, (void), (), nullptr)
LOADED_FORWARD(libudev, struct udev*, udev_unref, (struct udev * u), (u), nullptr)
LOADED_FORWARD(libudev, struct udev_monitor*, udev_monitor_new_from_netlink,
               (struct udev * u, const char* name), (u, name), nullptr)
LOADED_FORWARD(libudev, int, udev_monitor_filter_add_match_subsystem_devtype,
               (struct udev_monitor * monitor, const char* subsystem, const char* devtype),
               (monitor, subsystem, devtype), -ENOENT)
LOADED_FORWARD(libudev, int, udev_monitor_enable_receiving, (struct udev_monitor * monitor),
               (monitor), -ENOENT)
LOADED_FORWARD(libudev, int, udev_monitor_get_fd, (struct udev_monitor * monitor), (monitor), -1)
LOADED_FORWARD(libudev, struct udev_device*, udev_monitor_receive_device,
               (struct udev_monitor * monitor), (monitor), nullptr)
LOADED_FORWARD(libudev, struct udev_monitor*, udev_monitor_unref, (struct udev_monitor * monitor),
               (monitor), nullptr)
LOADED_FORWARD(libudev, struct udev_device*, udev_device_unref, (struct udev_device * device),
               (device), nullptr)
