// What the headless runner prints of a run: the screen, its attributes, the cursor, how the
// run ended, the engine calls and the keying meter.
#pragma once

#include <string>
#include <vector>

#include "pcmodel/pc.h"
#include "enginehost/keying_meter.h"

namespace headless {

std::string dump_screen(const pcmodel::Pc& pc);
std::string dump_attrs(const pcmodel::Pc& pc);
std::string dump_cursor(const pcmodel::Pc& pc);
std::string dump_state(const pcmodel::RunResult& result);
// The keying meter's figures, one "name value" a line: elements, lengths (held or
// press-to-press), speed, dot, dash, ratio, inside, between, words, suggest, missed, letters.
std::string dump_keying(const enginehost::KeyingFigures& figures);
// A run the CPU could not go on with is named by its fault: "fault WHAT".
std::string dump_state(const pcmodel::RunResult& result, const std::string& fault);
// One line a call, NAME a b c -> result; a run of identical calls is one line ending in xN.
std::string dump_trace(const std::vector<pcmodel::FarCall>& calls);

const char* operation_name(uint16_t code);  // nullptr for a code the engine does not know

}  // namespace headless
