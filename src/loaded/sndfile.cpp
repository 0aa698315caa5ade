// libsndfile's functions the WAV file calls; only a run with --sound-file opens the library.
// Without it sf_open fails and sf_strerror says what is missing.
#include <sndfile.h>

#include "loaded/library.h"

namespace {
loaded::Library& sndfile = loaded::sndfile();
}

extern "C" const char* sf_strerror(SNDFILE* file) {
    static const auto real = loaded::function<decltype(&::sf_strerror)>(sndfile, "sf_strerror");
    return real != nullptr && sndfile.error().empty() ? real(file) : sndfile.error().c_str();
}

LOADED_FORWARD(sndfile, SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* info),
               (path, mode, info), nullptr)
LOADED_FORWARD(sndfile, int, sf_close, (SNDFILE * file), (file), SF_ERR_SYSTEM)
LOADED_FORWARD(sndfile, int, sf_error, (SNDFILE * file), (file), SF_ERR_SYSTEM)
LOADED_FORWARD(sndfile, int, sf_command, (SNDFILE * file, int command, void* data, int size),
               (file, command, data, size), 0)
LOADED_FORWARD(sndfile, sf_count_t, sf_write_short,
               (SNDFILE * file, const short* samples, sf_count_t items), (file, samples, items), 0)
LOADED_FORWARD(sndfile, sf_count_t, sf_writef_short,
               (SNDFILE * file, const short* samples, sf_count_t frames), (file, samples, frames),
               0)
LOADED_FORWARD_VOID(sndfile, sf_write_sync, (SNDFILE * file), (file))
// The tests read back what was written.
LOADED_FORWARD(sndfile, sf_count_t, sf_read_short,
               (SNDFILE * file, short* samples, sf_count_t items), (file, samples, items), 0)
