/*
 * Turns what a finished run leaves behind into plain text. The screen, attribute and cursor dumps
 * read the model's video memory and BIOS data area, while the others format results, recorded far
 * calls or keying figures handed to them. Nothing here changes the model or keeps state between
 * calls, so the dumps can be taken in any order. The text goes back as a string for the caller to
 * print.
 */
#include "headless/dumps.h"

#include <cmath>
#include <cstdio>

#include "pcmodel/cp437.h"
#include "platform/bios_data.h"

namespace headless {
namespace {

// Fixed, unlike the column count, which text_of reads from the BIOS data area.
constexpr int text_rows = 25;

struct Text {
    uint16_t segment;
    int columns;
};

// Video mode 7 is the monochrome text mode, whose screen memory lies in a segment of its own;
// other modes are read from the colour segment. The column count is the low byte of its word, so
// 0x0050 gives 80.
Text text_of(const pcmodel::Pc& pc) {
    const auto& m = pc.memory();
    const bool mono = m.read8(bios_data::segment, bios_data::video_mode) == 7;
    return {mono ? video_memory::mono_segment : video_memory::color_segment,
            m.read16(bios_data::segment, bios_data::video_columns) & 0xFF};
}

// Pads with zeros to at least the given digits but does not cut a longer value: hex(0x123, 2) is
// "123". A 32-bit value needs eight digits, so the buffer has room.
std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

struct Operation {
    uint16_t code;
    const char* name;
};

// The codes have gaps (6, and 8 to 11, for instance), so the table is searched by code and not
// indexed.
constexpr Operation operations[] = {
    {0, "ENG_VERSION"},
    {1, "ENG_ATTACH"},
    {2, "ENG_CAPTURE_BEGIN"},
    {3, "ENG_CAPTURE_END"},
    {4, "ENG_SOUND_OPEN"},
    {5, "ENG_SOUND_CLOSE"},
    {7, "ENG_SYNC"},
    {12, "ENG_FLUSH"},
    {17, "ENG_PLAY_CODE"},
    {30, "ENG_SET_SWITCHES"},
    {31, "ENG_GET_SWITCHES"},
    {32, "ENG_SET_KEYMAP"},
    {33, "ENG_GET_KEYMAP"},
    {34, "ENG_CAPTURE_KEY"},
    {35, "ENG_SET_WPM"},
    {36, "ENG_GET_WPM"},
    {37, "ENG_SET_TONE"},
    {38, "ENG_GET_TONE"},
    {39, "ENG_SET_LETTER_TIMEOUT"},
    {40, "ENG_GET_LETTER_TIMEOUT"},
    {41, "ENG_SET_SPACE_TIMEOUT"},
    {42, "ENG_GET_SPACE_TIMEOUT"},
    {44, "ENG_GET_DIRECTORY"},
    {45, "ENG_SET_PROGRAM_PATH"},
    {46, "ENG_GET_PROGRAM_NAME"},
    {47, "ENG_SET_MACRO_PATH"},
    {48, "ENG_GET_MACRO_NAME"},
    {49, "ENG_HELP_ON"},
    {50, "ENG_HELP_OFF"},
    {51, "ENG_GET_HELP"},
    {52, "ENG_DISCARD"},
    {53, "ENG_SAVE_RETRY"},
    {54, "ENG_SAVE"},
    {55, "ENG_SNAPSHOT"},
    {59, "ENG_GET_DISPLAY"},
    {60, "ENG_KEY_TO_CODE"},
    {61, "ENG_GET_ELEMENT_PTR"},
    {66, "ENG_SET_MACRO_LIMIT"},
    {67, "ENG_GET_MACRO_LIMIT"},
    {68, "ENG_HOTKEY_L"},
    {69, "ENG_HOTKEY_S"},
    {70, "ENG_HOTKEY_A"},
    {71, "ENG_GET_STATUS"},
};

// The operation code is in BX, its arguments in AX, CX and DX. An unnamed code keeps its number,
// so code 6 prints as ENG_6.
std::string call_line(const pcmodel::FarCall& call) {
    const char* name = operation_name(call.in.bx);
    std::string line = name != nullptr ? name : "ENG_" + std::to_string(call.in.bx);
    line += ' ' + hex(call.in.ax, 4) + ' ' + hex(call.in.cx, 4) + ' ' + hex(call.in.dx, 4);
    // The result is the pair DX:AX: DX 0001 and AX 0002 print as 00010002. Without the cast DX
    // would be shifted as a signed int, and a set top bit would land in the sign.
    line += " -> " + hex(static_cast<unsigned>(call.out.dx) << 16 | call.out.ax, 8);
    return line;
}

// A negative time stands for no measurement; zero is a real value and prints "0 ms".
std::string ms_text(double ms) {
    return ms < 0 ? "none" : std::to_string(std::lround(ms)) + " ms";
}

std::string tenths(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

// Takes half dots, so 5 gives "2.5" and 4 gives "2.0".
std::string dots_text(uint16_t half_dots) {
    return std::to_string(half_dots / 2) + (half_dots % 2 ? ".5" : ".0");
}

}  // namespace

// The name is a string literal, so the pointer stays valid for the whole run.
const char* operation_name(uint16_t code) {
    for (const Operation& op : operations) {
        if (op.code == code) return op.name;
    }
    return nullptr;
}

std::string dump_screen(const pcmodel::Pc& pc) {
    const Text text = text_of(pc);
    std::string out;
    for (int row = 0; row < text_rows; ++row) {
        for (int col = 0; col < text.columns; ++col) {
            // A cell is two bytes, character first. With 80 columns row 1 starts at offset 160.
            // Even 255 columns give offsets below 12750, so the cast loses nothing.
            const auto offset = static_cast<uint16_t>((row * text.columns + col) * 2);
            pcmodel::append_utf8(
                out, pcmodel::cp437_to_unicode(pc.memory().read8(text.segment, offset)));
        }
        out += '\n';
    }
    return out;
}

std::string dump_attrs(const pcmodel::Pc& pc) {
    const Text text = text_of(pc);
    std::string out;
    for (int row = 0; row < text_rows; ++row) {
        for (int col = 0; col < text.columns; ++col) {
            // The attribute is the odd byte of the cell: row 1, column 2 of 80 is at 165.
            const auto offset = static_cast<uint16_t>((row * text.columns + col) * 2 + 1);
            if (col > 0) out += ' ';
            out += hex(pc.memory().read8(text.segment, offset), 2);
        }
        out += '\n';
    }
    return out;
}

std::string dump_cursor(const pcmodel::Pc& pc) {
    const auto& m = pc.memory();
    const uint16_t shape = m.read16(bios_data::segment, bios_data::cursor_shape);
    // Bit 5 of the start line switches the cursor off.
    if (shape & 0x2000) return "cursor hidden\n";
    // The low byte is the column and the high byte the row, both from 0: 0x0A05 prints as "5 10".
    const uint16_t position = m.read16(bios_data::segment, bios_data::cursor_position_page0);
    return "cursor " + std::to_string(position & 0xFF) + ' ' + std::to_string(position >> 8) + ' ' +
           hex(shape, 4) + '\n';
}

std::string dump_state(const pcmodel::RunResult& result) {
    return result.ended ? "ended " + std::to_string(result.status) + '\n' : "waiting\n";
}

// A fault takes the place of the result, which is then not looked at.
std::string dump_state(const pcmodel::RunResult& result, const std::string& fault) {
    return fault.empty() ? dump_state(result) : "fault " + fault + '\n';
}

std::string dump_trace(const std::vector<pcmodel::FarCall>& calls) {
    std::string out;
    std::string previous;
    uint64_t repeats = 0;
    // Zero repeats means that no call has been taken yet, so an empty trace gives an empty string.
    auto flush = [&] {
        if (repeats == 0) return;
        out += previous;
        if (repeats > 1) out += " x" + std::to_string(repeats);
        out += '\n';
    };
    for (const pcmodel::FarCall& call : calls) {
        std::string line = call_line(call);
        // The printed lines are compared, not the records, and a record may already stand for
        // several calls. Two alike with counts 3 and 2 end as one line with x5.
        if (line == previous) {
            repeats += call.count;
            continue;
        }
        flush();
        previous = std::move(line);
        repeats = call.count;
    }
    // The last run has no different line after it to write it out.
    flush();
    return out;
}

std::string dump_keying(const enginehost::KeyingFigures& f) {
    using Advice = enginehost::KeyingFigures::Advice;
    using Miss = enginehost::KeyingFigures::Miss;
    std::string out = "elements " + std::to_string(f.elements) + '\n';
    out += std::string("lengths ") +
           (f.held    ? "held"
            : f.keyed ? "keyed"
                      : "press-to-press") +
           '\n';
    out += "speed " + (f.wpm > 0 ? tenths(f.wpm) + " WPM" : "none") + '\n';
    // A length of zero means none was measured, so it is passed on as -1 to print "none".
    out += "dot " + ms_text(f.dot_ms > 0 ? f.dot_ms : -1) + '\n';
    out += "dash " + ms_text(f.dash_ms > 0 ? f.dash_ms : -1) + '\n';
    out +=
        "ratio " + (f.dot_ms > 0 && f.dash_ms > 0 ? tenths(f.dash_ms / f.dot_ms) : "none") + '\n';
    // These three go to ms_text unchanged: a gap of zero prints as "0 ms", and a negative one as
    // "none".
    out += "inside " + ms_text(f.inside_ms) + '\n';
    out += "between " + ms_text(f.between_ms) + '\n';
    out += "words " + ms_text(f.words_ms) + '\n';
    out += "suggest ";
    if (f.advice == Advice::suggested) {
        out += std::to_string(f.suggested_wpm) + " WPM letter " + dots_text(f.letter_half_dots) +
               " space " + dots_text(f.space_half_dots) + " dots\n";
    } else {
        out += f.advice == Advice::too_close ? "none: gaps too close to tell apart\n"
                                             : "none: keep keying\n";
    }
    out += std::string("missed ") +
           (f.miss == Miss::split    ? "split"
            : f.miss == Miss::joined ? "joined"
                                     : "none") +
           '\n';
    out += "letters \"" + f.letters + "\"\n";
    return out;
}

}  // namespace headless
