// The engine's sound in the terminal: the audio device (unless --no-sound) and the WAV file
// (--sound-file), both fed by the simulated engine's tone sinks.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enginehost/tone_sink.h"
#include "linuxengine/sound_probe.h"
#include "sound/audio_device.h"
#include "sound/sound_options.h"
#include "sound/wav_file.h"

namespace enginehost {
class HostedEngine;
}

namespace linuxengine {

class EngineSound : private enginehost::ToneSink {
  public:
    // False with a message when the sound file cannot be written; a missing device is no
    // error (the program goes on silent and says why). The device is looked for later, at
    // the first service once the program waits for a key, and in a child process
    // (SoundProbe); the program itself opens it, and SDL with it, at the first tone.
    bool open(const sound::SoundOptions& options, enginehost::HostedEngine& engine,
              std::string& error);
    // Looks for the device when that is still to do and the program waits, takes in the
    // answer; closes the device's stream once it has been quiet a while; the file catches up.
    void service(uint64_t now_ns, bool program_waits);
    uint64_t next_deadline_ns() const;
    // The descriptor the answer of the look comes on, while one is awaited; how many.
    int wake_fds(pollfd* out, int max) const;
    // Lets what was scheduled sound, finishes the file; false with a message when it failed.
    bool finish(uint64_t now_ns, std::string& error);

    // The device plays: a user may hear the tones.
    bool audible() const { return found_ && volume_ > 0; }
    // "pulseaudio: default device", or "no sound device: REASON", or "sound server lost:
    // REASON; sought again at the next tone"; shown safe on a terminal.
    const std::string& device_text() const { return device_text_; }
    // What went wrong with the sound, each once, in order: for the exit.
    const std::vector<std::string>& problems() const { return problems_; }

    // The look for the device is given up after this long.
    static constexpr uint64_t LOOK_LIMIT_NS = 10'000'000'000;

  private:
    void look_for_device(uint64_t now_ns);
    void take_answer();
    // The engine's tones before the device is open in the program: the first opens it.
    void tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) override;
    void cut(uint64_t now_ns, uint64_t at_ns) override;
    bool open_device();
    void say(const std::string& text, bool problem);

    enginehost::HostedEngine* engine_ = nullptr;
    sound::SoundOptions options_;
    bool device_pending_ = false;
    // Soon enough to be seen at once, late enough for the program's first wait to be one.
    static constexpr uint64_t probe_delay_ns = 2'000'000;
    uint64_t probe_due_ns_ = UINT64_MAX;
    uint64_t look_started_ns_ = 0;
    SoundProbe probe_;
    bool server_found_ = false;  // the look found the sound server's own stream
    bool found_ = false;         // the look found a device
    bool device_open_ = false;   // and the program opened it
    std::unique_ptr<sound::AudioDevice> device_;
    std::unique_ptr<sound::WavFile> file_;
    std::string device_text_ = "no sound device: --no-sound";
    std::vector<std::string> problems_;
    std::string lost_said_;
    int volume_ = 0;
};

}  // namespace linuxengine
