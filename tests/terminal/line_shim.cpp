// Preloaded by the line tests: a serial port's modem lines and a parallel port's status on
// plain files, through the ioctls tapikeyer uses. The files are named by the environment:
//   TPK_SHIM_SERIAL        the serial "device"; TPK_SHIM_SERIAL_LINES holds its CTS, DSR,
//                          RI and DCD as TIOCM bits in decimal, which the test rewrites;
//                          TPK_SHIM_SERIAL_OUT is written with "dtr=N rts=N" as they change
//   TPK_SHIM_PARPORT       the parallel "device"; TPK_SHIM_PARPORT_STATUS holds its status
//                          byte in decimal; TPK_SHIM_PARPORT_OUT is written with "claimed=N"
// TIOCMIWAIT reads its file every millisecond until a watched line changes.
#include <dlfcn.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int modem_out = 0;  // DTR and RTS as the program set them

bool is(int fd, const char* variable) {
    const char* want = std::getenv(variable);
    if (want == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strcmp(path, want) == 0;
}

int read_number(const char* variable) {
    const char* path = std::getenv(variable);
    FILE* f = path != nullptr ? std::fopen(path, "r") : nullptr;
    if (f == nullptr) return 0;
    int value = 0;
    if (std::fscanf(f, "%d", &value) != 1) value = 0;
    std::fclose(f);
    return value;
}

void write_text(const char* variable, const char* text) {
    const char* path = std::getenv(variable);
    FILE* f = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) return;
    std::fputs(text, f);
    std::fclose(f);
}

void tell_modem_out() {
    char text[32];
    std::snprintf(text, sizeof text, "dtr=%d rts=%d\n", (modem_out & TIOCM_DTR) ? 1 : 0,
                  (modem_out & TIOCM_RTS) ? 1 : 0);
    write_text("TPK_SHIM_SERIAL_OUT", text);
}

int serial(unsigned long request, void* arg) {
    int* bits = static_cast<int*>(arg);
    switch (request) {
        case TIOCMGET:
            *bits = read_number("TPK_SHIM_SERIAL_LINES") | modem_out;
            return 0;
        case TIOCMBIS:
            modem_out |= *bits & (TIOCM_DTR | TIOCM_RTS);
            tell_modem_out();
            return 0;
        case TIOCMBIC:
            modem_out &= ~*bits;
            tell_modem_out();
            return 0;
        case TIOCMIWAIT: {
            const int mask = static_cast<int>(reinterpret_cast<intptr_t>(arg));
            const int first = read_number("TPK_SHIM_SERIAL_LINES");
            for (;;) {
                const timespec ms{0, 1'000'000};
                if (nanosleep(&ms, nullptr) != 0) {
                    errno = EINTR;
                    return -1;
                }
                if ((read_number("TPK_SHIM_SERIAL_LINES") ^ first) & mask) return 0;
            }
        }
        default:
            errno = ENOTTY;
            return -1;
    }
}

int parallel(unsigned long request, void* arg) {
    switch (request) {
        case PPCLAIM:
            write_text("TPK_SHIM_PARPORT_OUT", "claimed=1\n");
            return 0;
        case PPRELEASE:
            write_text("TPK_SHIM_PARPORT_OUT", "claimed=0\n");
            return 0;
        case PPRSTATUS:
            *static_cast<unsigned char*>(arg) =
                static_cast<unsigned char>(read_number("TPK_SHIM_PARPORT_STATUS"));
            return 0;
        default:
            errno = ENOTTY;
            return -1;
    }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (is(fd, "TPK_SHIM_SERIAL")) return serial(request, arg);
    if (is(fd, "TPK_SHIM_PARPORT")) return parallel(request, arg);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
