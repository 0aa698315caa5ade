/*
 * Holds a parallel port claimed through ppdev from a successful open() to close(), and reads its
 * status lines in between.
 */
#include "linuxengine/parallel_line.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "linuxengine/device_error.h"

namespace linuxengine {

bool ParallelLine::open(const std::string& path, const char* setting, std::string& error) {
    // The port held before is let go even if the new one then fails to open.
    close();
    const DeviceKind kind{"parallel", "lp", setting};
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = device_error(path, errno, kind);
        return false;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        error = errno == EBUSY ? device_error(path, EBUSY, kind)
                               : no_such_port(path, kind, "ppdev cannot claim it");
        ::close(fd);
        return false;
    }
    // Set only once claimed, so close() never releases an unclaimed port.
    fd_ = fd;
    return true;
}

void ParallelLine::close() {
    if (fd_ < 0) return;
    ioctl(fd_, PPRELEASE);
    ::close(fd_);
    fd_ = -1;
}

// On false, `closed` keeps the caller's value.
bool ParallelLine::read(uint8_t& closed) {
    unsigned char status = 0;
    if (fd_ < 0 || ioctl(fd_, PPRSTATUS, &status) != 0) return false;
    closed = closed_on_status(status);
    return true;
}

}  // namespace linuxengine
