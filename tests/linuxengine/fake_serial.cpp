/*
 * Serves modem-line ioctls for one plain file, known by its device and inode numbers, and passes
 * other descriptors to the next ioctl(). attach() resets the one shared port and must come first,
 * as nothing matches before it. From then on set_lines() and the intercepted calls meet in that
 * port's atomics, with a futex on the edge count to end a TIOCMIWAIT.
 */
#include "fake_serial.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>

namespace fake_serial {
namespace {

Port the_port;
std::atomic<dev_t> port_dev{0};
std::atomic<ino_t> port_ino{0};

uint32_t* edges_word() {
    return reinterpret_cast<uint32_t*>(&the_port.edges);
}

bool is_port(int fd) {
    struct stat st {};
    return port_ino.load() != 0 && fstat(fd, &st) == 0 && st.st_ino == port_ino.load() &&
           st.st_dev == port_dev.load();
}

int wait_for_edge() {
    Port& p = the_port;
    ++p.waits;
    switch (p.wait.load()) {
        case Wait::unsupported:
            errno = EINVAL;
            return -1;
        case Wait::fails:
            errno = p.error.load();
            return -1;
        case Wait::at_once:
            return 0;
        case Wait::normal:
        case Wait::deaf:
            break;
    }
    // A wait in the kernel, on the count of edges: a signal that comes meanwhile ends it, as
    // it ends a driver's.
    const uint32_t first = p.edges.load();
    // The count is compared, not the lines, so a pulse that is over before the waiter looks still
    // ends the wait: up and down takes 4 to 6.
    for (;;) {
        if (p.edges.load() != first) return 0;
        if (p.wait.load() == Wait::fails) {
            errno = p.error.load();
            return -1;
        }
        // A change of `wait` to fails wakes nobody, so the sleep is cut at 50 ms to notice it.
        const timespec step{0, 50'000'000};
        const long r =
            syscall(SYS_futex, edges_word(), FUTEX_WAIT_PRIVATE, first, &step, nullptr, 0);
        // Deaf goes round again on a signal, as do a timeout and a count that moved before the
        // sleep began.
        if (r != 0 && errno == EINTR && p.wait.load() == Wait::normal) {
            errno = EINTR;
            return -1;
        }
    }
}

int serve(unsigned long request, void* arg) {
    Port& p = the_port;
    int* bits = static_cast<int*>(arg);
    switch (request) {
        case TIOCMGET: {
            if (p.wait.load() == Wait::fails) {
                errno = p.error.load();
                return -1;
            }
            const int lines = p.lines.load();
            *bits = lines | p.out.load();
            const int release = p.release_after_read.load();
            if (release != 0 && (lines & release) == release) {
                // Cleared first, so it works once; the caller's bits are already stored and still
                // show the lines up.
                p.release_after_read = 0;
                set_lines(0);
            }
            return 0;
        }
        case TIOCMBIS:
            // Only outputs are taken, since TIOCMGET ORs `out` with the inputs and another bit
            // would pass for one.
            p.out |= *bits & (TIOCM_DTR | TIOCM_RTS);
            return 0;
        case TIOCMBIC:
            p.out &= ~*bits;
            return 0;
        case TIOCEXCL:
            p.exclusive = true;
            return 0;
        case TIOCNXCL:
            p.exclusive = false;
            return 0;
        case TIOCGEXCL:
            *bits = p.exclusive ? 1 : 0;
            return 0;
        case TIOCMIWAIT:
            return wait_for_edge();
        default:
            errno = ENOTTY;
            return -1;
    }
}

}  // namespace

Port& attach(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    fstat(fd, &st);
    close(fd);
    Port& p = the_port;
    p.lines = 0;
    p.edges = 0;
    p.out = 0;
    p.exclusive = false;
    p.wait = Wait::normal;
    p.error = 0;
    p.waits = 0;
    p.release_after_read = 0;
    port_dev = st.st_dev;
    port_ino = st.st_ino;
    return p;
}

void set_lines(int bits) {
    const int before = the_port.lines.exchange(bits);
    if (before == bits) return;
    // Counted before the wake: a waiter not yet asleep finds the word changed and does not sleep.
    // Several bits changed in one call add one.
    ++the_port.edges;
    syscall(SYS_futex, edges_word(), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

}  // namespace fake_serial

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fake_serial::is_port(fd)) return fake_serial::serve(request, arg);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
