// Builds without a desktop keyboard of their own: setup's terminal stays the keyboard.
#include "linuxengine/desktop_choice.h"

namespace linuxengine {

std::unique_ptr<DesktopKeyboard> open_x11_keyboard(const std::string&, uint64_t,
                                                   std::string& error) {
    error = "not built in";
    return nullptr;
}

std::unique_ptr<DesktopKeyboard> open_evdev_keyboard(const std::string&, uint64_t,
                                                     std::string& error) {
    error = "not built in";
    return nullptr;
}

}  // namespace linuxengine
