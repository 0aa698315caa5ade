// Which keyboard the engine keys from: the `keyboard` setting, or where it is left out what
// the desktop has (an X display, else the kernel's event devices where there are any, else
// setup's terminal). One that cannot be used leaves setup's terminal, with the reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "linuxengine/desktop_keyboard.h"

namespace linuxengine {

struct KeyboardChoice {
    std::unique_ptr<DesktopKeyboard> keyboard;  // none: setup's terminal
    std::string said;  // why not the one set or looked for; empty: nothing to tell
};

// `display`: $DISPLAY, or null; `input_folder`: where the event devices appear.
KeyboardChoice choose_keyboard(const std::string& setting, const char* display,
                               const std::string& input_folder, uint64_t epoch_ns);

// Each opened and ready, or null with the reason.
std::unique_ptr<DesktopKeyboard> open_x11_keyboard(const std::string& display, uint64_t epoch_ns,
                                                   std::string& error);
std::unique_ptr<DesktopKeyboard> open_evdev_keyboard(const std::string& input_folder,
                                                     uint64_t epoch_ns, std::string& error);

}  // namespace linuxengine
