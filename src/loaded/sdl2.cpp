// SDL2's functions the sound device, the game port and their tests call. Without the library
// each fails as SDL does, and SDL_GetError says what is missing.
#include <SDL.h>

#include "loaded/library.h"

namespace {
// Every forwarder below and SDL_GetError use this one Library object. A lookup that fails in one
// of them leaves its text here, where SDL_GetError finds it.
loaded::Library& sdl = loaded::sdl2();
}

// Written out instead of using the macro because its fallback is the loader's own error text and
// because that text can take precedence even when the real function was found.
extern "C" const char* SDL_GetError(void) {
    // The lookup has to come before error() is read below: if this is the first SDL call of the
    // run, it is what opens the library and fills in the text.
    static const auto real = loaded::function<decltype(&::SDL_GetError)>(sdl, "SDL_GetError");
    // Once any lookup has failed, the loader's text wins for the rest of the run, as nothing
    // clears it. With a library that lacks SDL_GetTicks64, for example, the first call of that
    // function makes this return "needs SDL2, which lacks SDL_GetTicks64 (...)" although real is
    // set. When real is null the text is not empty, because symbol() has just recorded a reason or
    // kept an earlier one.
    return real != nullptr && sdl.error().empty() ? real() : sdl.error().c_str();
}

// This clears SDL's own message, not the loader's. Further down, the fallbacks are the values SDL
// uses for failure: 0 is no audio device, -1 is no joystick instance, and -1 from SDL_PeepEvents
// is an error where 0 would mean an empty queue. The performance frequency falls back to 1, not 0,
// so that dividing a counter difference by it stays defined. Without the library the clocks stay
// at 0 and SDL_Delay returns at once, so elapsed time cannot be measured.
LOADED_FORWARD_VOID(sdl, SDL_ClearError, (void), ())
LOADED_FORWARD(sdl, int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
LOADED_FORWARD_VOID(sdl, SDL_QuitSubSystem, (Uint32 flags), (flags))
LOADED_FORWARD(sdl, Uint32, SDL_WasInit, (Uint32 flags), (flags), 0)
LOADED_FORWARD(sdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value),
               SDL_FALSE)
LOADED_FORWARD_VOID(sdl, SDL_LogSetOutputFunction, (SDL_LogOutputFunction callback, void* data),
                    (callback, data))
LOADED_FORWARD(sdl, Uint32, SDL_GetTicks, (void), (), 0)
LOADED_FORWARD(sdl, Uint64, SDL_GetTicks64, (void), (), 0)
LOADED_FORWARD(sdl, Uint64, SDL_GetPerformanceCounter, (void), (), 0)
LOADED_FORWARD(sdl, Uint64, SDL_GetPerformanceFrequency, (void), (), 1)
LOADED_FORWARD_VOID(sdl, SDL_Delay, (Uint32 ms), (ms))

// Events
LOADED_FORWARD_VOID(sdl, SDL_PumpEvents, (void), ())
LOADED_FORWARD(sdl, int, SDL_PeepEvents,
               (SDL_Event * events, int count, SDL_eventaction action, Uint32 min, Uint32 max),
               (events, count, action, min, max), -1)
LOADED_FORWARD_VOID(sdl, SDL_FlushEvents, (Uint32 min, Uint32 max), (min, max))

// Audio
LOADED_FORWARD(sdl, const char*, SDL_GetCurrentAudioDriver, (void), (), nullptr)
LOADED_FORWARD(sdl, int, SDL_GetNumAudioDevices, (int capture), (capture), -1)
LOADED_FORWARD(sdl, const char*, SDL_GetAudioDeviceName, (int index, int capture), (index, capture),
               nullptr)
LOADED_FORWARD(sdl, int, SDL_GetDefaultAudioInfo, (char** name, SDL_AudioSpec* spec, int capture),
               (name, spec, capture), -1)
LOADED_FORWARD(sdl, SDL_AudioDeviceID, SDL_OpenAudioDevice,
               (const char* device, int capture, const SDL_AudioSpec* want, SDL_AudioSpec* have,
                int changes),
               (device, capture, want, have, changes), 0)
LOADED_FORWARD_VOID(sdl, SDL_PauseAudioDevice, (SDL_AudioDeviceID device, int pause),
                    (device, pause))
LOADED_FORWARD_VOID(sdl, SDL_CloseAudioDevice, (SDL_AudioDeviceID device), (device))
LOADED_FORWARD_VOID(sdl, SDL_LockAudioDevice, (SDL_AudioDeviceID device), (device))
LOADED_FORWARD_VOID(sdl, SDL_UnlockAudioDevice, (SDL_AudioDeviceID device), (device))
LOADED_FORWARD(sdl, SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID device), (device),
               SDL_AUDIO_STOPPED)

// Joysticks
LOADED_FORWARD(sdl, int, SDL_NumJoysticks, (void), (), -1)
LOADED_FORWARD(sdl, SDL_Joystick*, SDL_JoystickOpen, (int index), (index), nullptr)
LOADED_FORWARD_VOID(sdl, SDL_JoystickClose, (SDL_Joystick * joystick), (joystick))
LOADED_FORWARD(sdl, SDL_JoystickID, SDL_JoystickInstanceID, (SDL_Joystick * joystick), (joystick),
               -1)
LOADED_FORWARD(sdl, const char*, SDL_JoystickName, (SDL_Joystick * joystick), (joystick), nullptr)
LOADED_FORWARD(sdl, const char*, SDL_JoystickPath, (SDL_Joystick * joystick), (joystick), nullptr)
LOADED_FORWARD(sdl, Uint8, SDL_JoystickGetButton, (SDL_Joystick * joystick, int button),
               (joystick, button), 0)
LOADED_FORWARD_VOID(sdl, SDL_JoystickUpdate, (void), ())
LOADED_FORWARD(sdl, int, SDL_JoystickEventState, (int state), (state), -1)
LOADED_FORWARD(sdl, SDL_Joystick*, SDL_JoystickFromInstanceID, (SDL_JoystickID id), (id), nullptr)
LOADED_FORWARD(sdl, SDL_JoystickID, SDL_JoystickGetDeviceInstanceID, (int index), (index), -1)
// The tests' virtual joystick.
LOADED_FORWARD(sdl, int, SDL_JoystickAttachVirtual,
               (SDL_JoystickType type, int axes, int buttons, int hats),
               (type, axes, buttons, hats), -1)
LOADED_FORWARD(sdl, int, SDL_JoystickDetachVirtual, (int index), (index), -1)
LOADED_FORWARD(sdl, int, SDL_JoystickSetVirtualButton,
               (SDL_Joystick * joystick, int button, Uint8 value), (joystick, button, value), -1)
