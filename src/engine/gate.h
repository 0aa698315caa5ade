// The engine gate: the one replaceable far-call target through which the keying engine is
// reached. Until engine_attach links it, a call comes straight back with its words.
#pragma once

#include <cstdint>

#include "platform/machine.h"

// The far address every engine call goes through.
extern machine::FarAddress engine_gate;
extern int16_t engine_present;

// Register image: BX code, AX a, CX b, DX c. Answer: DX:AX.
uint32_t engine_call(uint16_t code, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0);
int16_t engine_attach(uint16_t segment, uint16_t offset, uint16_t word);

// Points the gate back at the program's own far return, as the program is loaded.
void reset_engine_gate();

// MorseCode of the feedback tones: I (dot dot) and ? (dot dot dash dash dot dot).
constexpr uint16_t OK_TONE_CODE = 7;
constexpr uint16_t ERROR_TONE_CODE = 115;

void ok_tone();
void error_tone();
