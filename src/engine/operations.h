// Operation codes of the keying engine, passed in BX through the engine gate.
#pragma once

#include <cstdint>

// Numbers the requests a program can make of the keying engine, and sorts out those that leave its
// state alone. A caller hands one of these codes to engine_call, with up to three argument words,
// and gets its answer in DX:AX. Both sides of the gate must agree on the values, so an existing
// number can't be changed on one side alone; the numbering has gaps.
constexpr uint16_t ENG_VERSION = 0;
constexpr uint16_t ENG_ATTACH = 1;
constexpr uint16_t ENG_CAPTURE_BEGIN = 2;
constexpr uint16_t ENG_CAPTURE_END = 3;
constexpr uint16_t ENG_SOUND_OPEN = 4;
constexpr uint16_t ENG_SOUND_CLOSE = 5;
constexpr uint16_t ENG_SYNC = 7;
constexpr uint16_t ENG_FLUSH = 12;
// Takes the MorseCode in the first argument word: the confirming tone goes out as BX 17, AX 7. The
// feedback tones send it between ENG_SOUND_OPEN and ENG_SOUND_CLOSE.
constexpr uint16_t ENG_PLAY_CODE = 17;
constexpr uint16_t ENG_SET_SWITCHES = 30;
constexpr uint16_t ENG_GET_SWITCHES = 31;
constexpr uint16_t ENG_SET_KEYMAP = 32;
constexpr uint16_t ENG_GET_KEYMAP = 33;
constexpr uint16_t ENG_CAPTURE_KEY = 34;
constexpr uint16_t ENG_SET_WPM = 35;
constexpr uint16_t ENG_GET_WPM = 36;
constexpr uint16_t ENG_SET_TONE = 37;
constexpr uint16_t ENG_GET_TONE = 38;
constexpr uint16_t ENG_SET_LETTER_TIMEOUT = 39;
constexpr uint16_t ENG_GET_LETTER_TIMEOUT = 40;
constexpr uint16_t ENG_SET_SPACE_TIMEOUT = 41;
constexpr uint16_t ENG_GET_SPACE_TIMEOUT = 42;
constexpr uint16_t ENG_GET_DIRECTORY = 44;
constexpr uint16_t ENG_SET_PROGRAM_PATH = 45;
constexpr uint16_t ENG_GET_PROGRAM_NAME = 46;
constexpr uint16_t ENG_SET_MACRO_PATH = 47;
constexpr uint16_t ENG_GET_MACRO_NAME = 48;
constexpr uint16_t ENG_HELP_ON = 49;
constexpr uint16_t ENG_HELP_OFF = 50;
constexpr uint16_t ENG_GET_HELP = 51;
constexpr uint16_t ENG_DISCARD = 52;
constexpr uint16_t ENG_SAVE_RETRY = 53;
constexpr uint16_t ENG_SAVE = 54;
constexpr uint16_t ENG_SNAPSHOT = 55;
constexpr uint16_t ENG_GET_DISPLAY = 59;
constexpr uint16_t ENG_KEY_TO_CODE = 60;
constexpr uint16_t ENG_GET_ELEMENT_PTR = 61;
constexpr uint16_t ENG_SET_MACRO_LIMIT = 66;
constexpr uint16_t ENG_GET_MACRO_LIMIT = 67;
constexpr uint16_t ENG_HOTKEY_L = 68;
constexpr uint16_t ENG_HOTKEY_S = 69;
constexpr uint16_t ENG_HOTKEY_A = 70;
constexpr uint16_t ENG_GET_STATUS = 71;

// The operations that only read the engine's state and write nothing of setup's. (ENG_SYNC
// and ENG_GET_STATUS read too, but put out a pending Auto-SPACE.)
constexpr bool only_reads_engine(uint16_t code) {
    // Membership goes by this list and not by the constant's name: ENG_KEY_TO_CODE is in it, while
    // ENG_GET_KEYMAP and ENG_GET_DIRECTORY are not.
    switch (code) {
        case ENG_VERSION:
        case ENG_GET_WPM:
        case ENG_GET_TONE:
        case ENG_GET_LETTER_TIMEOUT:
        case ENG_GET_SPACE_TIMEOUT:
        case ENG_GET_HELP:
        case ENG_GET_MACRO_LIMIT:
        case ENG_GET_DISPLAY:
        case ENG_KEY_TO_CODE:
        case ENG_GET_ELEMENT_PTR:
            return true;
        // A code not listed, a newly added or unknown one included, counts as more than a read
        // until it gets a case above.
        default:
            return false;
    }
}
