#include "pcmodel/profiles.h"

#include <array>

namespace pcmodel {
namespace {

// An EGA sets no initial-video bits (it has a BIOS of its own); a VGA BIOS reports 80x25 colour
// and answers the EGA information call. 0xFF is the PC's machine ID, 0xFC the AT's.
constexpr std::array<ProfileInfo, 7> profiles{{
    {"vga", 0x03, 80, 0x20, 0x3D4, true, 0xFC, false, 0x0607},
    {"ega", 0x03, 80, 0x00, 0x3D4, true, 0xFC, false, 0x0607},
    {"cga", 0x03, 80, 0x20, 0x3D4, false, 0xFF, false, 0x0607},
    {"cga-at", 0x03, 80, 0x20, 0x3D4, false, 0xFC, false, 0x0607},
    {"cga-co", 0x03, 80, 0x20, 0x3D4, false, 0xFF, true, 0x0607},
    {"mda", 0x07, 80, 0x30, 0x3B4, false, 0xFF, false, 0x0B0C},
    {"cga40", 0x01, 40, 0x10, 0x3D4, false, 0xFC, false, 0x0607},
}};

}  // namespace

const ProfileInfo& profile_info(Profile profile) {
    return profiles[static_cast<size_t>(profile)];
}

bool profile_from_name(std::string_view name, Profile& profile) {
    for (size_t i = 0; i < profiles.size(); ++i) {
        if (name == profiles[i].name) {
            profile = static_cast<Profile>(i);
            return true;
        }
    }
    return false;
}

std::string profile_names() {
    std::string names;
    for (const ProfileInfo& info : profiles) {
        if (!names.empty()) names += ", ";
        names += info.name;
    }
    return names;
}

}  // namespace pcmodel
