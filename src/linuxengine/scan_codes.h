// The keyboard's keys between their three names: the KeyMap code (the PC's make scan code,
// 0xE0 in the high byte for an extended key), the kernel's event code and the X server's
// keycode (the event code + 8 on the evdev keycodes every current server reports).
#pragma once

#include <cstdint>

namespace linuxengine {

// The kernel's event code of a KeyMap code; 0 for a key it has none for.
uint16_t event_code(uint16_t keymap_code);
// The KeyMap code of an event code; 0 for none.
uint16_t keymap_code(uint16_t event_code);

constexpr uint16_t X_KEYCODE_OFFSET = 8;

}  // namespace linuxengine
