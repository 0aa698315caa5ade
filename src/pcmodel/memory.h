// The 1 MiB real-mode memory image.
#pragma once

#include <cstdint>
#include <memory>

namespace pcmodel {

class Memory {
  public:
    static constexpr uint32_t SIZE = 1u << 20;

    Memory() : image_(allocate()) {}

    // segment:offset wraps at 1 MiB, as on an 8086.
    static constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
        return ((uint32_t{segment} << 4) + offset) & (SIZE - 1);
    }

    uint8_t read8(uint16_t segment, uint16_t offset) const {
        return image_->bytes[linear(segment, offset)];
    }
    uint16_t read16(uint16_t segment, uint16_t offset) const {
        return static_cast<uint16_t>(read8(segment, offset) |
                                     read8(segment, static_cast<uint16_t>(offset + 1)) << 8);
    }
    // The text video memory of both adapters, 0xB0000 to 0xBFFFF.
    static constexpr bool in_video(uint32_t at) { return at >= VIDEO_START && at < VIDEO_END; }

    void write8(uint16_t segment, uint16_t offset, uint8_t value) {
        const uint32_t at = linear(segment, offset);
        if (in_video(at)) ++video_writes_;
        image_->bytes[at] = value;
    }
    void write16(uint16_t segment, uint16_t offset, uint16_t value) {
        write8(segment, offset, static_cast<uint8_t>(value));
        write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
    }
    // Writes to the video memory (0xB0000 to 0xBFFFF) so far, so that a front end looks at
    // the screen only after it may have changed. Code that writes through pointer() there
    // calls touch_video().
    uint64_t video_writes() const { return video_writes_; }
    void touch_video() { ++video_writes_; }

    uint8_t* pointer(uint16_t segment, uint16_t offset) {
        return image_->bytes + linear(segment, offset);
    }
    const uint8_t* pointer(uint16_t segment, uint16_t offset) const {
        return image_->bytes + linear(segment, offset);
    }

  private:
    // Page-aligned, so that an emulated CPU can map the image in place.
    struct alignas(4096) Image {
        uint8_t bytes[SIZE];
    };
    struct Release {
        void operator()(Image* image) const;
    };
    // Fresh pages that read as zero and take no memory until written: a program touches a
    // small part of its megabyte.
    static Image* allocate();
    std::unique_ptr<Image, Release> image_;

    static constexpr uint32_t VIDEO_START = 0xB0000;
    static constexpr uint32_t VIDEO_END = 0xC0000;
    uint64_t video_writes_ = 0;
};

}  // namespace pcmodel
