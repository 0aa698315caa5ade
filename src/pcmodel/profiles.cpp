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

std::string profile_usage() {
    // The machine ID 0xFF is a PC's, which setup takes for one whose colour adapter snows.
    return "  --machine NAME   the PC (default vga): vga, a VGA; ega, an EGA; cga, a CGA\n"
           "                   in a PC, where setup waits for the retrace at each write to\n"
           "                   the screen, so that it shows no snow; cga-at, a CGA in an\n"
           "                   AT, without the waits; cga-co, a CGA whose ROM carries\n"
           "                   \"CO\": no waits, and the form in the monochrome attributes;\n"
           "                   mda, the monochrome adapter; cga40, a CGA in 40x25 colour:\n"
           "                   setup writes 80 columns a row all the same, so each row of\n"
           "                   the form takes two of the screen and only its top half\n"
           "                   shows, as on such a PC\n";
}

}  // namespace pcmodel
