// The two simulated switches of the switch interfaces (GAME, COM1..4, LPT1..4): two keys
// of the keyboard stand in for them.
#pragma once

#include <cstdint>

#include "keyer/settings.h"

namespace enginehost {

constexpr uint16_t LEFT_SWITCH_KEY = 0x1A;   // make code of the [ key
constexpr uint16_t RIGHT_SWITCH_KEY = 0x1B;  // make code of the ] key
constexpr uint16_t LEFT_SWITCH = 0x10;
constexpr uint16_t RIGHT_SWITCH = 0x20;
// KeyMap masks name a side by either of two bits.
constexpr uint16_t LEFT_SIDE = 0x50;
constexpr uint16_t RIGHT_SIDE = 0xA0;

using keyer::GAME_INTERFACE;  // the game port: a joystick's first two buttons
using keyer::KBD_INTERFACE;

// The switch a pressed key's code closes, as a KeyMap mask; 0 for none.
constexpr uint16_t switch_for_key(uint16_t code) {
    if (code == LEFT_SWITCH_KEY) return LEFT_SWITCH;
    if (code == RIGHT_SWITCH_KEY) return RIGHT_SWITCH;
    return 0;
}

// The bits of a KeyMap mask that name the side of a closed switch.
constexpr uint16_t side_of(uint16_t closed_switch) {
    return closed_switch == LEFT_SWITCH ? LEFT_SIDE : RIGHT_SIDE;
}

}  // namespace enginehost
