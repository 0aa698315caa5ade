// The two feedback tones with which the form confirms or refuses an action.
#include "engine/gate.h"
#include "engine/operations.h"

namespace {
void play_tone(uint16_t code) {
    engine_call(ENG_SOUND_OPEN);
    engine_call(ENG_PLAY_CODE, code);
    engine_call(ENG_SOUND_CLOSE);
}
}  // namespace

void ok_tone() { play_tone(OK_TONE_CODE); }
void error_tone() { play_tone(ERROR_TONE_CODE); }
