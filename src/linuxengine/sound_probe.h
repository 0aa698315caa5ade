// The sound device looked for in a child process. What SDL and a sound server bring in (some
// 45 libraries, 7 MiB resident) stays out of the program until something is to sound, and
// whatever those libraries print goes nowhere near the terminal. The answer comes on a pipe
// that joins the program's poll(), so the look wakes the program once.
#pragma once

#include <sys/types.h>

#include <string>

#include "sound/sound_options.h"

namespace linuxengine {

class SoundProbe {
  public:
    SoundProbe() = default;
    ~SoundProbe();
    SoundProbe(const SoundProbe&) = delete;
    SoundProbe& operator=(const SoundProbe&) = delete;

    // Starts the look; false with the reason when no process can be started for it.
    bool start(const sound::SoundOptions& options, std::string& reason);
    // Readable once the answer is there; -1 while none is awaited.
    int fd() const { return fd_; }
    // Once the answer is there: true, with whether a device was found and its name, or why
    // not. Never blocks.
    bool answer(bool& found, std::string& text);
    // The device found is the sound server's own stream (from the last answer).
    bool on_server() const { return on_server_; }
    // Ends a look that takes too long; no answer comes then.
    void give_up();

  private:
    void end_child();

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string received_;
    bool on_server_ = false;
};

}  // namespace linuxengine
