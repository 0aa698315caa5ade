// The engine's settings file: whatever loads must save and load again to the same settings,
// and the saved text must not change when saved again. A file that does not load must leave
// the settings as they were.
#include "enginehost/settings_file.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "enginehost/settings.h"
#include "support/finding.h"

namespace {

std::string folder;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory file system where there is one: a save flushes every file to the disk.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/tapikeyer-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::atexit([] {
        for (const char* name : {"/in.cfg", "/out.cfg", "/again.cfg"}) {
            ::unlink((folder + name).c_str());
        }
        ::rmdir(folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace enginehost;
    const std::string in = folder + "/in.cfg";
    const std::string out = folder + "/out.cfg";
    const std::string again = folder + "/again.cfg";
    write_all(in, data, size);

    Settings settings;
    settings.wpm = 77;  // anything but the defaults, to see that a failed load leaves it
    const Settings before = settings;
    std::string error;
    const LoadResult result = load_settings_file(in, settings, error);
    // A file read in part is one whose other lines were taken: it says which it could not.
    if (result == LoadResult::in_part)
        FUZZ_CHECK(!error.empty(), "a file read in part said nothing of the lines it left");
    if (result != LoadResult::loaded && result != LoadResult::in_part) {
        FUZZ_CHECK(result == LoadResult::failed, "an existing file reported as missing");
        FUZZ_CHECK(settings == before, "a file that failed to load changed the settings");
        FUZZ_CHECK(!error.empty(), "a file that failed to load gave no message");
        return 0;
    }
    FUZZ_CHECK(save_settings_file(out, settings, error), "cannot save what loaded: %s",
               error.c_str());
    Settings reloaded;
    FUZZ_CHECK(load_settings_file(out, reloaded, error) == LoadResult::loaded,
               "a saved file does not load: %s", error.c_str());
    FUZZ_CHECK(reloaded == settings, "saved and loaded again, the settings differ:\n%s---\n%s",
               settings_text(settings).c_str(), settings_text(reloaded).c_str());
    FUZZ_CHECK(save_settings_file(again, reloaded, error), "cannot save again: %s", error.c_str());
    FUZZ_CHECK(read_all(out) == read_all(again), "saving the same settings twice differs");
    return 0;
}
