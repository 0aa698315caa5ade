// The kernel's event devices and uinput on plain files, for a machine that has neither: linked
// into a test, or preloaded into the engine. The environment names the files:
//   TPK_EVDEV_FOLDER   the fake /dev/input: each event* in it is a FIFO the test writes
//                      struct input_event records into, stamped on the monotonic clock (the
//                      shim moves them to the real-time clock, as the kernel does, unless
//                      EVIOCSCLOCKID asked for the monotonic one). Removed and its writer
//                      closed, it reads as unplugged (ENODEV).
//   TPK_EVDEV_INFO     a folder with a file of the same name for each device: lines
//                      "name=...", "kind=keyboard|mouse|power", "grab=busy" (another program
//                      holds it), "down=30,42" (the keys held now, in decimal)
//   TPK_EVDEV_UINPUT   the fake /dev/uinput: a FIFO, which the test writes what the desktop
//                      sends the uinput keyboard into (its lights: EV_LED); UI_DEV_CREATE puts
//                      a device of its name into the folder
//   TPK_EVDEV_UINPUT_OUT  appended with what is written to the uinput keyboard
//   TPK_EVDEV_LOG      appended with "grab NAME 1", "clock NAME 1", "led NAME CODE VALUE"
//                      (written to a device), "create NAME", "destroy"
//   TPK_EVDEV_AS, TPK_EVDEV_UINPUT_AS   where set, the paths the two stand in for (/dev/input,
//                      /dev/uinput): a program that opens those, lists the folder or watches
//                      it is given the fake ones
// A file under either with no read permission for anyone refuses its open with EACCES, as
// the kernel would for a user without access, even where the tests run as root.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Kind : unsigned char { none, device, uinput };

struct Fd {
    Kind kind = Kind::none;
    int clock = CLOCK_REALTIME;
    char name[128] = {};  // the device's file name in the folder
};

constexpr int MAX_FDS = 4096;
Fd fds[MAX_FDS];
char uinput_name[UINPUT_MAX_NAME_SIZE] = {};
char own_device[4096] = {};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

Fd* shimmed(int fd) {
    return fd >= 0 && fd < MAX_FDS && fds[fd].kind != Kind::none ? &fds[fd] : nullptr;
}

using WriteFn = ssize_t (*)(int, const void*, size_t);

void append(const char* variable, const void* data, size_t length) {
    const char* path = env(variable);
    if (path == nullptr) return;
    using Open = int (*)(const char*, int, ...);
    static const auto real_open = real<Open>("open");
    static const auto real_write = real<WriteFn>("write");
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t n = real_write(fd, data, length);
    (void)n;
    using Close = int (*)(int);
    static const auto real_close = real<Close>("close");
    real_close(fd);
}

void log_line(const std::string& line) {
    const std::string text = line + "\n";
    append("TPK_EVDEV_LOG", text.data(), text.size());
}

// The value of `key` in the device's info file; empty when it has none.
std::string info(const char* device, const char* key) {
    const char* folder = env("TPK_EVDEV_INFO");
    if (folder == nullptr) return {};
    FILE* f = std::fopen((std::string(folder) + "/" + device).c_str(), "r");
    if (f == nullptr) return {};
    std::string value;
    char line[512];
    const size_t length = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, key, length) == 0 && line[length] == '=') {
            value = line + length + 1;
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
        }
    }
    std::fclose(f);
    return value;
}

void set_bit(unsigned char* bits, size_t length, unsigned bit) {
    if (bit / 8 < length)
        bits[bit / 8] = static_cast<unsigned char>(bits[bit / 8] | 1 << (bit % 8));
}

int device_ioctl(Fd& f, unsigned long request, void* arg) {
    const unsigned nr = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);
    const std::string kind = info(f.name, "kind");
    if (_IOC_TYPE(request) == 'E' && _IOC_DIR(request) == _IOC_READ && nr >= 0x20 &&
        nr < 0x20 + EV_MAX) {  // EVIOCGBIT
        auto* bits = static_cast<unsigned char*>(arg);
        std::memset(bits, 0, size);
        const unsigned type = nr - 0x20;
        if (type == 0) {
            set_bit(bits, size, EV_SYN);
            set_bit(bits, size, EV_KEY);
            if (kind == "keyboard") {
                set_bit(bits, size, EV_MSC);
                set_bit(bits, size, EV_LED);
                set_bit(bits, size, EV_REP);
            }
            if (kind == "mouse") set_bit(bits, size, EV_REL);
        } else if (type == EV_KEY) {
            if (kind == "keyboard") {
                for (unsigned k = KEY_ESC; k <= KEY_MICMUTE; ++k) set_bit(bits, size, k);
            } else if (kind == "mouse") {
                for (unsigned k = BTN_LEFT; k <= BTN_MIDDLE; ++k) set_bit(bits, size, k);
            } else if (kind == "power") {
                set_bit(bits, size, KEY_POWER);
            }
        }
        return static_cast<int>(size);
    }
    if (_IOC_TYPE(request) == 'E' && _IOC_DIR(request) == _IOC_READ && nr == 0x06) {  // EVIOCGNAME
        const std::string name = info(f.name, "name");
        std::snprintf(static_cast<char*>(arg), size, "%s", name.c_str());
        return static_cast<int>(std::min(size, name.size() + 1));
    }
    if (_IOC_TYPE(request) == 'E' && _IOC_DIR(request) == _IOC_READ && nr == 0x18) {  // EVIOCGKEY
        auto* bits = static_cast<unsigned char*>(arg);
        std::memset(bits, 0, size);
        const std::string down = info(f.name, "down");
        for (const char* at = down.c_str(); *at != '\0';) {
            char* end = nullptr;
            const long code = std::strtol(at, &end, 10);
            if (end == at) break;
            set_bit(bits, size, static_cast<unsigned>(code));
            at = *end == ',' ? end + 1 : end;
        }
        return static_cast<int>(size);
    }
    if (request == EVIOCSCLOCKID) {
        f.clock = *static_cast<const int*>(arg);
        log_line(std::string("clock ") + f.name + " " + std::to_string(f.clock));
        return 0;
    }
    if (request == EVIOCGRAB) {
        const int on = static_cast<int>(reinterpret_cast<intptr_t>(arg));
        if (on != 0 && info(f.name, "grab") == "busy") {
            errno = EBUSY;
            return -1;
        }
        log_line(std::string("grab ") + f.name + " " + std::to_string(on != 0 ? 1 : 0));
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int uinput_ioctl(unsigned long request, void* arg) {
    if (request == UI_SET_EVBIT || request == UI_SET_KEYBIT || request == UI_SET_LEDBIT) return 0;
    if (request == UI_DEV_SETUP) {
        std::snprintf(uinput_name, sizeof uinput_name, "%s",
                      static_cast<const uinput_setup*>(arg)->name);
        return 0;
    }
    if (request == UI_DEV_CREATE) {
        // The kernel's new event device for it, where the engine will come across it.
        const char* folder = env("TPK_EVDEV_FOLDER");
        const char* info_folder = env("TPK_EVDEV_INFO");
        if (folder != nullptr && info_folder != nullptr) {
            const std::string file = "event" + std::to_string(900 + getpid() % 90);
            if (FILE* f = std::fopen((std::string(info_folder) + "/" + file).c_str(), "w")) {
                std::fprintf(f, "name=%s\nkind=keyboard\n", uinput_name);
                std::fclose(f);
            }
            std::snprintf(own_device, sizeof own_device, "%s/%s", folder, file.c_str());
            mkfifo(own_device, 0600);
        }
        log_line(std::string("create ") + uinput_name);
        return 0;
    }
    if (request == UI_DEV_DESTROY) {
        if (own_device[0] != '\0') unlink(own_device);
        own_device[0] = '\0';
        log_line("destroy");
        return 0;
    }
    errno = EINVAL;
    return -1;
}

// The fake path of one a program names by the real one.
std::string mapped(const char* path) {
    if (path == nullptr) return {};
    const char* uinput_as = env("TPK_EVDEV_UINPUT_AS");
    const char* uinput = env("TPK_EVDEV_UINPUT");
    if (uinput_as != nullptr && uinput != nullptr && std::strcmp(path, uinput_as) == 0)
        return uinput;
    const char* folder_as = env("TPK_EVDEV_AS");
    const char* folder = env("TPK_EVDEV_FOLDER");
    if (folder_as != nullptr && folder != nullptr) {
        const size_t n = std::strlen(folder_as);
        if (std::strncmp(path, folder_as, n) == 0 && (path[n] == '\0' || path[n] == '/')) {
            return folder + std::string(path + n);
        }
    }
    return path;
}

Kind kind_of(const char* path) {
    if (path == nullptr) return Kind::none;
    const char* folder = env("TPK_EVDEV_FOLDER");
    if (folder != nullptr) {
        const size_t n = std::strlen(folder);
        if (std::strncmp(path, folder, n) == 0 && std::strncmp(path + n, "/event", 6) == 0) {
            return Kind::device;
        }
    }
    const char* uinput = env("TPK_EVDEV_UINPUT");
    return uinput != nullptr && std::strcmp(path, uinput) == 0 ? Kind::uinput : Kind::none;
}

template <typename Open>
int shim_open(Open open_real, const char* named, int flags, mode_t mode) {
    const std::string fake = mapped(named);
    const char* path = named != nullptr ? fake.c_str() : nullptr;
    const Kind kind = kind_of(path);
    if (kind != Kind::none) {
        struct stat st {};
        if (stat(path, &st) == 0 && (st.st_mode & 0444) == 0) {
            errno = EACCES;
            return -1;
        }
    }
    // A device's FIFO is only read: what is written to it the shim takes, and a reader that
    // were a writer too would never see the test's end go (the device unplugged).
    if (kind == Kind::device) flags = (flags & ~O_ACCMODE) | O_RDONLY;
    const int fd = open_real(path, flags, mode);
    if (fd >= 0 && fd < MAX_FDS) {
        fds[fd] = Fd{};
        fds[fd].kind = kind;
        const char* slash = std::strrchr(path, '/');
        std::snprintf(fds[fd].name, sizeof fds[fd].name, "%s", slash != nullptr ? slash + 1 : path);
    }
    return fd;
}

mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

using OpenFn = int (*)(const char*, int, ...);

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static const auto next = real<OpenFn>("open");
    return shim_open(next, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static const auto next = real<OpenFn>("open64");
    return shim_open(next, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    static const auto next = real<OpenFn>("open");
    return shim_open(next, path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    static const auto next = real<OpenFn>("open64");
    return shim_open(next, path, flags, 0);
}

DIR* opendir(const char* path) {
    using Opendir = DIR* (*)(const char*);
    static const auto next = real<Opendir>("opendir");
    return next(mapped(path).c_str());
}

int inotify_add_watch(int fd, const char* path, uint32_t mask) noexcept {
    using Watch = int (*)(int, const char*, uint32_t);
    static const auto next = real<Watch>("inotify_add_watch");
    return next(fd, mapped(path).c_str(), mask);
}

ssize_t write(int fd, const void* buf, size_t count) {
    Fd* f = shimmed(fd);
    if (f != nullptr && f->kind == Kind::uinput) {
        append("TPK_EVDEV_UINPUT_OUT", buf, count);
        return static_cast<ssize_t>(count);
    }
    if (f != nullptr && f->kind == Kind::device) {
        const auto* events = static_cast<const input_event*>(buf);
        for (size_t i = 0; i < count / sizeof(input_event); ++i) {
            if (events[i].type == EV_LED) {
                log_line(std::string("led ") + f->name + " " + std::to_string(events[i].code) +
                         " " + std::to_string(events[i].value));
            }
        }
        return static_cast<ssize_t>(count);
    }
    static const auto next = real<WriteFn>("write");
    return next(fd, buf, count);
}

int close(int fd) {
    if (fd >= 0 && fd < MAX_FDS) fds[fd].kind = Kind::none;
    using Close = int (*)(int);
    static const auto next = real<Close>("close");
    return next(fd);
}

ssize_t read(int fd, void* buf, size_t count) {
    using Read = ssize_t (*)(int, void*, size_t);
    static const auto next = real<Read>("read");
    Fd* f = shimmed(fd);
    const ssize_t n = next(fd, buf, count);
    if (f == nullptr || f->kind != Kind::device) return n;
    if (n == 0) {
        errno = ENODEV;  // its writer gone: unplugged
        return -1;
    }
    if (n > 0 && f->clock != CLOCK_MONOTONIC) {
        timespec mono{}, wall{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        clock_gettime(CLOCK_REALTIME, &wall);
        const long long shift_us =
            (wall.tv_sec - mono.tv_sec) * 1'000'000LL + (wall.tv_nsec - mono.tv_nsec) / 1000;
        auto* events = static_cast<input_event*>(buf);
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i) {
            const long long us =
                events[i].input_event_sec * 1'000'000LL + events[i].input_event_usec + shift_us;
            events[i].input_event_sec = us / 1'000'000;
            events[i].input_event_usec = us % 1'000'000;
        }
    }
    return n;
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (Fd* f = shimmed(fd)) {
        return f->kind == Kind::device ? device_ioctl(*f, request, arg)
                                       : uinput_ioctl(request, arg);
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto next = real<Ioctl>("ioctl");
    return next(fd, request, arg);
}

}  // extern "C"
