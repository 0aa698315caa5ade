#include "linuxengine/desktop_choice.h"

#include <dirent.h>

#include <cstring>

namespace linuxengine {
namespace {

// An event device to try: without one there is no keyboard to look for and nothing to tell.
bool has_event_devices(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "event", 5) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

KeyboardChoice choose_keyboard(const std::string& setting, const char* display,
                               const std::string& input_folder, uint64_t epoch_ns) {
    KeyboardChoice choice;
    if (setting == "setup") return choice;
    std::string error;
    const bool has_display = display != nullptr && *display != '\0';
    if (setting == "x11" || (setting.empty() && has_display)) {
        if (!has_display) {
            choice.said = "keyboard = x11, but DISPLAY is not set";
            return choice;
        }
        choice.keyboard = open_x11_keyboard(display, epoch_ns, error);
        if (choice.keyboard) return choice;
        choice.said = "x11 on " + std::string(display) + " cannot be used: " + error;
        if (!setting.empty()) return choice;
    }
    if (setting == "evdev" || (setting.empty() && has_event_devices(input_folder))) {
        choice.keyboard = open_evdev_keyboard(input_folder, epoch_ns, error);
        if (choice.keyboard) {
            choice.said.clear();
            return choice;
        }
        if (!choice.said.empty()) choice.said += "; ";
        choice.said += "evdev cannot be used: " + error;
    }
    return choice;
}

}  // namespace linuxengine
