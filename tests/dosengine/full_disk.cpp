// A full disk that says it is not: preloaded into DOSBox, every fwrite to a file named
// TPK.$$$ answers that it wrote everything and writes nothing, as a disk that takes writes it
// has no room for. DOSBox's DOS then tells the guest each write went through.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

bool is_temporary(FILE* stream) {
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    const char* name = std::strrchr(path, '/');
    return strcasecmp(name != nullptr ? name + 1 : path, "TPK.$$$") == 0;
}

}  // namespace

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
    static const auto real = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
    if (is_temporary(stream)) return count;
    return real(data, size, count, stream);
}
