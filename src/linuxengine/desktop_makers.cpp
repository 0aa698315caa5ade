// Builds without an X11 keyboard of their own: setup's terminal stays the keyboard there. The
// evdev keyboard's maker is in evdev_keyboard.cpp.
#include "linuxengine/desktop_choice.h"

namespace linuxengine {

std::unique_ptr<DesktopKeyboard> open_x11_keyboard(const std::string&, uint64_t,
                                                   std::string& error) {
    error = "not built in";
    return nullptr;
}

}  // namespace linuxengine
