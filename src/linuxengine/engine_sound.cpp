/*
 * Carries the engine's tones to a WAV file and an audio device. The file is a tone sink from
 * open() on; the device goes through stages driven by service(): pending, looked for by the probe,
 * then found, when this object joins the engine's sinks and the first tone opens it. Only file
 * errors come back to the caller as false; device trouble ends up in device_text_ and problems_.
 */
#include "linuxengine/engine_sound.h"

#include <algorithm>

#include "enginehost/hosted_engine.h"
#include "enginehost/printable.h"

namespace linuxengine {

bool EngineSound::open(const sound::SoundOptions& options, enginehost::HostedEngine& engine,
                       std::string& error) {
    if (!options.file.empty()) {
        file_ = std::make_unique<sound::WavFile>(options);
        if (!file_->open(options.file, error)) return false;
        engine.add_tone_sink(file_.get());
    }
    options_ = options;
    volume_ = options.volume;
    engine_ = &engine;
    if (options.device) {
        device_ = std::make_unique<sound::AudioDevice>(options);
        device_pending_ = true;
        device_text_ = "looking for a sound device";
    }
    return true;
}

void EngineSound::say(const std::string& text, bool problem) {
    // Device names and reasons come from outside: a server's address, AUDIODEV.
    device_text_ = enginehost::printable(text, 0);
    if (problem && std::find(problems_.begin(), problems_.end(), device_text_) == problems_.end())
        problems_.push_back(device_text_);
}

void EngineSound::look_for_device(uint64_t now_ns) {
    // Cleared before the start, so a look that cannot start is not tried again.
    device_pending_ = false;
    look_started_ns_ = now_ns;
    std::string reason;
    if (!probe_.start(options_, reason)) say("no sound device: " + reason, true);
}

void EngineSound::take_answer() {
    bool found = false;
    std::string text;
    if (!probe_.answer(found, text)) return;
    if (!found) {
        say("no sound device: " + text, true);
        return;
    }
    found_ = true;
    server_found_ = probe_.on_server();
    say(text, false);
    engine_->add_tone_sink(this);
}

bool EngineSound::open_device() {
    if (device_open_) return device_->available();
    // Marks the attempt, not its success: after a failed open, later tones only ask available()
    // and do not call open() again.
    device_open_ = true;
    // The server the look reached is reached again on libpulse's thread: one that stopped
    // answering since never holds this one.
    if (server_found_) {
        device_->use_server();
        say(device_->name(), false);
        return true;
    }
    std::string reason;
    if (!device_->open(reason)) {
        found_ = false;
        say("no sound device: " + reason, true);
        return false;
    }
    say(device_->name(), false);
    return true;
}

void EngineSound::tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) {
    if (open_device()) device_->tone(now_ns, start_ns, end_ns, hz);
}

void EngineSound::cut(uint64_t now_ns, uint64_t at_ns) {
    if (device_open_ && device_->available()) device_->cut(now_ns, at_ns);
}

void EngineSound::service(uint64_t now_ns, bool program_waits) {
    if (device_pending_) {
        if (program_waits) {
            look_for_device(now_ns);
        } else {
            // The program's first wait for a key comes soon; this ends it once for the look.
            probe_due_ns_ = now_ns + probe_delay_ns;
        }
    }
    if (probe_.fd() >= 0) take_answer();
    // An answer is taken in first, so one that arrives just at the limit still counts. A look
    // begun at 3 s is given up at the first service from 13 s on, the instant next_deadline_ns()
    // asks for.
    if (probe_.fd() >= 0 && now_ns - look_started_ns_ >= LOOK_LIMIT_NS) {
        probe_.give_up();
        say("no sound device: the look for it did not end within " +
                std::to_string(LOOK_LIMIT_NS / 1'000'000'000) + " s",
            true);
    }
    if (device_open_) {
        const bool was_lost = device_->lost();
        device_->service(now_ns);
        // A loss is told when it is new or its reason has changed, not at each service while it
        // lasts.
        if (device_->lost() && (!was_lost || device_->lost_reason() != lost_said_)) {
            lost_said_ = device_->lost_reason();
            say(lost_said_ + "; sought again at the next tone", true);
        } else if (was_lost && !device_->lost()) {
            say(device_->name(), false);
        }
    }
    // Outside the device's branches, so the file advances with no device too.
    if (file_ != nullptr) file_->advance(now_ns);
}

uint64_t EngineSound::next_deadline_ns() const {
    // UINT64_MAX until the first service; then 2 ms past the latest service in which the program
    // did not wait: after one at 5 ms, 7 ms.
    if (device_pending_) return probe_due_ns_;
    if (probe_.fd() >= 0) return look_started_ns_ + LOOK_LIMIT_NS;
    return device_open_ ? device_->next_deadline_ns() : UINT64_MAX;
}

int EngineSound::wake_fds(pollfd* out, int max) const {
    if (probe_.fd() < 0 || max < 1) return 0;
    out[0] = {probe_.fd(), POLLIN, 0};
    return 1;
}

bool EngineSound::finish(uint64_t now_ns, std::string& error) {
    if (device_open_) device_->drain(now_ns);
    // No file counts as success; trouble with the device does not change the result.
    return file_ == nullptr || file_->finish(now_ns, error);
}

}  // namespace linuxengine
