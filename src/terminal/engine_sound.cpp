/*
 * Feeds the engine's tones to a sound file and a sound device, either of them optional. open()
 * attaches the file at once but only marks the device as pending; service() opens it once the
 * program waits, and next_deadline_ns() asks for that call.
 */
#include "terminal/engine_sound.h"

#include "simengine/sim_engine.h"

namespace terminal {

bool EngineSound::open(const sound::SoundOptions& options, simengine::SimEngine& engine,
                       std::string& error) {
    if (!options.file.empty()) {
        file_ = std::make_unique<sound::WavFile>(options);
        if (!file_->open(options.file, error)) return false;
        engine.add_tone_sink(file_.get());
    }
    volume_ = options.volume;
    // Kept for look_for_device(), which adds the device's sink later, so the engine must still
    // exist then.
    engine_ = &engine;
    if (options.device) {
        device_ = std::make_unique<sound::AudioDevice>(options);
        device_pending_ = true;
        device_text_ = "looking for a sound device";
    }
    return true;
}

void EngineSound::look_for_device() {
    // Cleared before the outcome is known: a device that fails to open is not tried again, and its
    // reason stays in device_text_.
    device_pending_ = false;
    std::string reason;
    if (device_->open(reason)) {
        device_text_ = device_->name();
        engine_->add_tone_sink(device_.get());
    } else {
        device_text_ = "no sound device: " + reason;
    }
}

void EngineSound::service(uint64_t now_ns, bool program_waits) {
    if (device_pending_) {
        if (program_waits) {
            look_for_device();
        } else {
            // The program's first wait for a key comes soon; this ends it once for the look.
            probe_due_ns_ = now_ns + probe_delay_ns;
        }
    }
    if (device_ != nullptr) device_->service(now_ns);
    if (file_ != nullptr) file_->advance(now_ns);
}

uint64_t EngineSound::next_deadline_ns() const {
    if (device_pending_) return probe_due_ns_;
    return device_ != nullptr ? device_->next_deadline_ns() : UINT64_MAX;
}

bool EngineSound::finish(uint64_t now_ns, std::string& error) {
    // The device is drained even when finishing the file then fails; only the file decides the
    // result.
    if (device_ != nullptr) device_->drain(now_ns);
    return file_ == nullptr || file_->finish(now_ns, error);
}

}  // namespace terminal
