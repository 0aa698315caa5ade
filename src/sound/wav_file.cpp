#include "sound/wav_file.h"

#include <sndfile.h>

#include <algorithm>

#include "loaded/library.h"

namespace sound {
namespace {

// A tone may be told a little after it began (a switch press stamped when it happened), so
// the file stays this far behind model time until the end.
constexpr uint64_t hold_back_samples = SAMPLE_RATE / 10;

}  // namespace

WavFile::~WavFile() {
    if (file_ != nullptr) sf_close(file_);
}

bool WavFile::open(const std::string& path, std::string& error) {
    if (!loaded::sndfile().load()) {
        error = loaded::sndfile().error();
        return false;
    }
    SF_INFO info{};
    info.samplerate = SAMPLE_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        error = loaded::sndfile().error().empty()
                    ? "cannot write " + path + ": " + sf_strerror(nullptr)
                    : loaded::sndfile().error();
        return false;
    }
    // The header follows every write, so that a program ended by a signal leaves a file
    // that plays.
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    path_ = path;
    return true;
}

void WavFile::render_to(uint64_t sample) {
    while (renderer_.position() < sample) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(buffer_.size(), sample - renderer_.position()));
        renderer_.render(buffer_.data(), n);
        if (file_ != nullptr && write_error_.empty() &&
            sf_write_short(file_, buffer_.data(), static_cast<sf_count_t>(n)) !=
                static_cast<sf_count_t>(n)) {
            write_error_ = "cannot write " + path_ + ": " + sf_strerror(file_);
        }
    }
}

void WavFile::advance(uint64_t now_ns) {
    const uint64_t now = samples_for_ns(now_ns);
    // In pieces of a tenth of a second at least: each write updates the header.
    if (now > 2 * hold_back_samples && now - 2 * hold_back_samples >= renderer_.position())
        render_to(now - hold_back_samples);
}

void WavFile::tone(uint64_t now_ns, uint64_t start_ns, uint64_t end_ns, uint16_t hz) {
    advance(now_ns);
    const uint64_t end = samples_for_ns(end_ns);
    renderer_.add(samples_for_ns(start_ns), end, hz);
    if (end == HELD) {
        held_ = true;
    } else {
        last_end_ = std::max(last_end_, end);
    }
}

void WavFile::cut(uint64_t now_ns, uint64_t at_ns) {
    advance(now_ns);
    const uint64_t at = samples_for_ns(at_ns);
    renderer_.cut(at);
    // Every tone now ends by `at`: a held one there, waiting ones that were dropped not at all.
    last_end_ = held_ ? at : std::min(last_end_, at);
    held_ = false;
}

bool WavFile::finish(uint64_t now_ns, std::string& error) {
    if (held_) renderer_.cut(samples_for_ns(now_ns));
    render_to(std::max(samples_for_ns(now_ns), last_end_ + ToneRenderer::EDGE_SAMPLES));
    if (file_ != nullptr && sf_close(file_) != 0 && write_error_.empty()) {
        write_error_ = "cannot close " + path_;
    }
    file_ = nullptr;
    error = write_error_;
    return write_error_.empty();
}

}  // namespace sound
