// The machines the PC model can be: each a display adapter in a system board.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pcmodel {

enum class Profile : uint8_t { vga, ega, cga, cga_at, cga_co, mda, cga40 };

struct ProfileInfo {
    const char* name;
    uint8_t video_mode;
    uint8_t columns;
    uint16_t equipment;  // initial-video bits (mask 0x30) of the equipment word
    uint16_t crt_base_port;
    bool answers_ega_information;
    uint8_t machine_id;
    bool co_signature;  // "CO" at F000:FFEA
    uint16_t cursor_shape;
};

const ProfileInfo& profile_info(Profile profile);
bool profile_from_name(std::string_view name, Profile& profile);
std::string profile_names();  // "vga, ega, ..."
// The --machine option of a --help, each machine with what it is, in the options' layout.
std::string profile_usage();

}  // namespace pcmodel
