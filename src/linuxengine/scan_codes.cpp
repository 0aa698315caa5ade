#include "linuxengine/scan_codes.h"

#include <array>

namespace linuxengine {
namespace {

constexpr uint16_t EXTENDED = 0xE000;
// Up to here the PC's make codes are the kernel's event codes themselves.
constexpr uint16_t LAST_PLAIN = 0x58;  // F12

struct Extended {
    uint8_t scan;  // after the 0xE0 prefix
    uint16_t event;
};

// The grey keys and the right-hand copies of the modifiers.
constexpr std::array<Extended, 18> extended{{
    {0x1C, 96},   // keypad Enter
    {0x1D, 97},   // right Ctrl
    {0x35, 98},   // keypad /
    {0x37, 99},   // Print Screen
    {0x38, 100},  // right Alt
    {0x47, 102},  // Home
    {0x48, 103},  // Up
    {0x49, 104},  // Page Up
    {0x4B, 105},  // Left
    {0x4D, 106},  // Right
    {0x4F, 107},  // End
    {0x50, 108},  // Down
    {0x51, 109},  // Page Down
    {0x52, 110},  // Insert
    {0x53, 111},  // Delete
    {0x5B, 125},  // left Windows
    {0x5C, 126},  // right Windows
    {0x5D, 127},  // Menu
}};

}  // namespace

uint16_t event_code(uint16_t keymap_code) {
    if ((keymap_code & 0xFF00) == 0) {
        return keymap_code >= 1 && keymap_code <= LAST_PLAIN ? keymap_code : 0;
    }
    if ((keymap_code & 0xFF00) != EXTENDED) return 0;
    for (const Extended& e : extended) {
        if (e.scan == (keymap_code & 0xFF)) return e.event;
    }
    return 0;
}

uint16_t keymap_code(uint16_t event_code) {
    if (event_code >= 1 && event_code <= LAST_PLAIN) return event_code;
    for (const Extended& e : extended) {
        if (e.event == event_code) return EXTENDED | e.scan;
    }
    return 0;
}

}  // namespace linuxengine
