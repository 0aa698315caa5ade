// The engine panel's words for what the engine holds, and its lines, which never run past
// the room they are given.
#include "terminal/engine_panel.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pcmodel/cp437.h"
#include "terminal/frame_writer.h"
#include "terminal/text_fit.h"

namespace {

// Nanoseconds in a millisecond, for the fields ending in _ns.
constexpr uint64_t MS = 1'000'000;

// Counts code points by skipping UTF-8's continuation bytes, those of the form 10xxxxxx: a
// two-byte letter adds 1. That equals the columns only where each character is one column wide, so
// the test with wide characters in its paths uses text_columns() instead.
size_t characters(const std::string& s) {
    size_t n = 0;
    for (char ch : s) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return n;
}

// An item's value as the panel shows it: a no-break space is a blank.
std::string value_of(const std::vector<std::vector<terminal::PanelItem>>& rows,
                     const std::string& label) {
    // The first item with the label wins, and case matters: "Letter" and "letter" are two items.
    // The 1000 columns are far more than these values need, so nothing is cut from them.
    for (const auto& row : rows) {
        for (const auto& item : row) {
            if (item.label == label) return terminal::fit_text(item.value, 1000);
        }
    }
    // Sets an item that is not shown apart from one whose value is empty; cases that want no item
    // at all ask for this text.
    return "(none)";
}

TEST(EnginePanel, WordsForWhatTheEngineHolds) {
    struct Case {
        const char* name;
        // A plain function pointer, which a lambda converts to only as long as it captures
        // nothing. Each row changes just what it needs through the four references and leaves the
        // rest at its defaults.
        void (*set)(enginehost::Settings&, enginehost::KeyingView&, enginehost::SaveOutcome&,
                    terminal::PanelInput&);
        const char* label;
        std::string value;
    };
    // An empty lambda shows what the defaults give. Half dots are halved for display, 7 becoming
    // "3.5 dots". In 0b1101 the top 1 marks where the elements begin, and the 101 below it stands
    // for dot, dash, dot.
    const Case cases[] = {
        {"two keys on the keyboard", [](auto&, auto&, auto&, auto&) {}, "Keys",
         "2 on KBD, dot ; dash '"},
        {"one switch of either side on GAME",
         [](enginehost::Settings& s, auto&, auto&, auto&) {
             s.key_count = 1;
             s.key_interface = 1;
         },
         "Keys", "1 on GAME, Left,Right"},
        {"Iambic mode A by default", [](auto&, auto&, auto&, auto&) {}, "Pacing", "yes, Iambic A"},
        {"Iambic mode B",
         [](enginehost::Settings& s, auto&, auto&, auto&) { s.iambic = keyer::IAMBIC_B; }, "Pacing",
         "yes, Iambic B"},
        {"no pacing: the Bug",
         [](enginehost::Settings& s, auto&, auto&, auto&) { s.code_pacing = 0; }, "Pacing", "no"},
        {"the default one key where releases never come",
         [](enginehost::Settings& s, auto&, auto&, auto&) { s.key_count = 1; }, "Note",
         "this terminal sends no key releases, so R_Shf never comes alone and keys nothing: "
         "choose another one key at \"Choose dot+dash KEYs\" (a key with a character, such as ;)"},
        {"the default one key where releases come",
         [](enginehost::Settings& s, auto&, auto&, terminal::PanelInput& in) {
             // The same single key as in the row before; `releases` alone makes the note go.
             s.key_count = 1;
             in.releases = true;
         },
         "Note", "(none)"},
        {"the default one key taken from the desktop",
         [](enginehost::Settings& s, auto&, auto&, terminal::PanelInput& in) {
             // `releases` stays at its default here, so it is taking the key from the desktop that
             // makes the note needless.
             s.key_count = 1;
             in.desktop_keys = true;
             in.keyboard = "x11 on :1: takes R_Shf";
         },
         "Note", "(none)"},
        {"the desktop's keyboard",
         [](auto&, auto&, auto&, terminal::PanelInput& in) {
             in.keyboard = "x11 on :1: takes ; and '";
         },
         "Keyboard", "x11 on :1: takes ; and '"},
        {"setup's terminal for want of another", [](auto&, auto&, auto&, auto&) {}, "Keyboard",
         "(none)"},
        {"a one key with a character",
         [](enginehost::Settings& s, auto&, auto&, auto&) {
             s.key_count = 1;
             s.key_map[0] = 0x27;
         },
         "Note", "(none)"},
        {"two keys where releases never come", [](auto&, auto&, auto&, auto&) {}, "Note", "(none)"},
        {"half dots",
         [](enginehost::Settings& s, auto&, auto&, auto&) { s.letter_timeout_half_dots = 7; },
         "Letter", "3.5 dots"},
        {"no feedback yet", [](auto&, auto&, auto&, auto&) {}, "Last", "none yet"},
        {"the error tone",
         [](auto&, auto&, auto&, terminal::PanelInput& in) {
             in.feedback_count = 2;
             in.last_feedback = 115;
         },
         "Last", "error tone"},
        {"a refused save",
         [](auto&, auto&, enginehost::SaveOutcome& save, auto&) {
             save.count = 1;
             save.reason = "cannot create folder /x: Permission denied";
         },
         "Save", "not saved: cannot create folder /x: Permission denied"},
        {"a library's last line on standard error",
         [](auto&, auto&, auto&, terminal::PanelInput& in) { in.said = "mmap() failed"; }, "Stderr",
         "mmap() failed"},
        {"elements as they arrive",
         [](auto&, enginehost::KeyingView& k, auto&, auto&) { k.element = 0b1101; }, "Keying",
         "\u00B7-\u00B7"},
        {"the letter timeout half run out",
         [](auto&, enginehost::KeyingView& k, auto&, terminal::PanelInput& in) {
             // Due at 1150 ms with the clock at 1000 leaves 150 of the 300 ms span, which is half:
             // five of the ten blocks are full.
             k.letter_open = true;
             k.letter_span_ns = 300 * MS;
             k.letter_due_ns = 1150 * MS;
             in.now_ns = 1000 * MS;
         },
         "letter", "\u2588\u2588\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that one row's changes do not reach the next.
        enginehost::Settings settings;
        enginehost::KeyingView keying;
        enginehost::SaveOutcome save;
        terminal::PanelInput in;
        c.set(settings, keying, save, in);
        // `in` points at the settings and the save outcome, which must therefore live until the
        // rows are made, but takes a copy of the keying view. That copy has to come after c.set(),
        // or the row's changes to the keying would be lost.
        in.settings = &settings;
        in.keying = keying;
        in.save = &save;
        EXPECT_EQ(value_of(terminal::panel_rows(in), c.label), c.value);
    }
}

TEST(EnginePanel, LinesFillTheirAreaExactly) {
    enginehost::Settings settings;
    enginehost::SaveOutcome save;
    save.count = 1;
    // With no blank to wrap at, the path has to be shortened or broken to fit a narrow panel.
    save.reason = "cannot rename /a/very/long/path/without/any/blank/in/it/engine.cfg.tmp";
    terminal::PanelInput in;
    in.settings = &settings;
    in.save = &save;
    in.sound = "no sound device: ALSA: Couldn't open audio device";
    const auto rows = terminal::panel_rows(in);
    // Each pair is columns first, while panel_area() takes the rows first. The last size is too
    // narrow for a panel beside the 80-column screen, so there it stands underneath.
    for (const auto& [cols, term_rows] :
         {std::pair{106, 25}, {106, 32}, {120, 30}, {200, 60}, {80, 31}}) {
        const terminal::PanelArea area = terminal::panel_area(term_rows, cols);
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(term_rows));
        const auto lines = terminal::panel_lines(rows, area);
        // The lines come in one list: first the `height` lines of the area, then the `under_rows`
        // lines below the screen.
        ASSERT_EQ(lines.size(), static_cast<size_t>(area.height + area.under_rows));
        std::string all;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Under the screen, its 80 columns.
            const int width = static_cast<int>(i) < area.height ? area.width : 80;
            EXPECT_EQ(characters(lines[i]), static_cast<size_t>(width)) << lines[i];
            all += lines[i];
        }
        // The reason's words, the file name of its path among them, stay.
        EXPECT_NE(all.find("engine.cfg.tmp"), std::string::npos) << all;
        EXPECT_NE(all.find("not saved"), std::string::npos) << all;
    }
}

// Paths a user may have: long, UTF-8 (wide characters too), with control characters and
// bytes that are no UTF-8.
std::string random_path(std::mt19937& rng) {
    // Some parts would act on a terminal if they reached it raw: one sets its title, another
    // clears it. "\xc2\x9b" and "31m" are separate literals because a hex escape takes in all the
    // hex digits after it, and would swallow the 3 and the 1.
    static const char* const parts[] = {
        "home",
        "someone",
        ".config",
        "tapikeyer",
        "\u00e9t\u00e9",
        "\u65e5\u672c\u8a9e",
        "\x1b]0;owned\x07",
        "a\x1b[2Jb",
        "\xc2\x9b"
        "31m",
        "\xff\xfe",
        "tab\there",
        "new\nline",
        "e\u0301",
        "\U0001F3B9",
        "with blank",
        "(x)",
        "a:b,c",
    };
    // `pick` may return one more than the last index, since both ends of the range are included.
    // That extra value stands for a run of 1 to 70 letters x, a name with nowhere to break.
    std::uniform_int_distribution<int> count(1, 14), pick(0, std::size(parts)), length(1, 70);
    std::string path;
    for (int i = count(rng); i > 0; --i) {
        const int p = pick(rng);
        path += "/";
        path += p < static_cast<int>(std::size(parts)) ? std::string(parts[p])
                                                       : std::string(length(rng), 'x');
    }
    return path + "/engine.cfg";
}

// Just enough of a terminal's description for the writer to move and colour. In `cup`, %i adds one
// to both numbers, so row 0, column 0 becomes "\x1b[1;1H"; colour 7 in `setaf` gives "\x1b[37m".
terminal::FrameWriter::Capabilities xterm() {
    terminal::FrameWriter::Capabilities c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.setaf = "\x1b[3%p1%dm";
    c.setab = "\x1b[4%p1%dm";
    c.sgr0 = "\x1b[m";
    return c;
}

// The emulator holds 0 in a cell nothing was written to, which counts as a blank here. Only the
// first code point is returned, so a combining mark in the same cell is not compared.
char32_t glyph_at(VTermScreen* screen, int row, int col) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

// Whatever the panel shows and wherever it stands, the cells outside its area (the PC's
// screen, the blank column beside it, the rest of the rows above it) keep what they had,
// and the area shows the lines.
TEST(EnginePanel, NothingIsWrittenOutsideItsArea) {
    // A new seed on each run varies the sizes and paths. A failure prints it, and putting that
    // number here brings the same run back.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 60; ++round) {
        // Two rounds of three have the width for a panel beside the screen; the third has at most
        // 105 columns, but the 31 rows or more that a panel underneath needs.
        const bool beside = round % 3 != 2;
        const int cols = beside ? std::uniform_int_distribution<int>(106, 200)(rng)
                                : std::uniform_int_distribution<int>(80, 105)(rng);
        const int rows = beside ? std::uniform_int_distribution<int>(25, 60)(rng)
                                : std::uniform_int_distribution<int>(31, 40)(rng);
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        const terminal::PanelArea area = terminal::panel_area(rows, cols);
        ASSERT_EQ(area.beside, beside);
        // The panel may own two rectangles: its area proper, and the rows from 25 down, which span
        // the screen's 80 columns whatever the terminal's width.
        auto inside = [&](int r, int c) {
            if (r >= 25 && r < 25 + area.under_rows && c < 80) return true;
            return r >= area.row && r < area.row + area.height && c >= area.col &&
                   c < area.col + area.width;
        };
        VTerm* vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
        // The cells outside the area, each with a letter of its own place.
        auto mark = [](int r, int c) { return static_cast<char32_t>('A' + (r * 7 + c) % 26); };
        // The letters step by 1 along a row and by 7 down a column, so text shifted by one cell
        // either way does not match. Row 1, column 2 holds 'J', from 7 + 2 = 9.
        std::string fill;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                if (inside(r, c)) continue;
                char move[32];
                // Terminal rows and columns count from 1. Each letter gets a move of its own
                // because the cells of the area are skipped.
                std::snprintf(move, sizeof move, "\x1b[%d;%dH", r + 1, c + 1);
                fill += move;
                fill += static_cast<char>(mark(r, c));
            }
        }
        vterm_input_write(vt, fill.data(), fill.size());

        // One writer serves all eight events of a round, so whatever it remembers from one write
        // to the next is tested too. The marks above went to the emulator without passing through
        // it.
        terminal::FrameWriter writer;
        writer.set_terminal(xterm(), terminal::ColorDepth::sixteen, cols);
        writer.curses_wrote();
        const terminal::CellStyle grey =
            terminal::colour_style(0x07, terminal::ColorDepth::sixteen);
        // The lines the panel last put on the emulator, which write_panel() is given along with
        // the new ones.
        std::vector<std::string> drawn;
        for (int event = 0; event < 8; ++event) {
            enginehost::Settings settings;
            settings.wpm = static_cast<uint16_t>(std::uniform_int_distribution<int>(1, 99)(rng));
            enginehost::SaveOutcome save;
            save.count = static_cast<uint32_t>(event);
            save.saved = rng() % 2 == 0;
            save.path = random_path(rng);
            save.reason = "cannot create folder " + random_path(rng) + ": Permission denied";
            save.at = static_cast<std::time_t>(rng() % 100000);
            terminal::PanelInput in;
            in.settings = &settings;
            in.save = &save;
            in.sound = rng() % 2 ? "pulseaudio: default device"
                                 : "no sound device: ALSA: Couldn't open audio device: No such "
                                   "file or directory";
            in.game = "no joystick 0 (plug one in)";
            // Notes long enough to send rows under the screen.
            if (rng() % 2) settings.key_count = 1;
            if (rng() % 2) in.lines = "no permission to open " + random_path(rng);
            if (rng() % 2) in.said = "Failed to create secure directory (" + random_path(rng) + ")";
            // Cuts by bytes and may split a character. A slash, a nine-byte name and another slash
            // make 11 bytes, so the twelfth can be the first of a three-byte character.
            in.keying.recent = random_path(rng).substr(0, 12);
            const auto lines = terminal::panel_lines(terminal::panel_rows(in), area);
            // Now and then the earlier lines are forgotten, as on the first event, and the panel
            // must come out right without them.
            if (rng() % 4 == 0) drawn.clear();
            terminal::write_panel(writer, area, lines, drawn, rng() % 2 ? &grey : nullptr);
            // Updated only after the write, which needs the lines of the event before.
            drawn = lines;
            const std::string bytes = writer.take();
            vterm_input_write(vt, bytes.data(), bytes.size());

            // Checked after each event instead of once at the end, since a later event could paint
            // over a stray cell and the message can then name the event at fault.
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < cols; ++c) {
                    if (inside(r, c)) continue;
                    ASSERT_EQ(glyph_at(screen, r, c), mark(r, c))
                        << "row " << r << " col " << c << " after event " << event;
                }
            }
            ASSERT_EQ(lines.size(), static_cast<size_t>(area.height + area.under_rows));
            for (int i = 0; i < area.height + area.under_rows; ++i) {
                const std::string& line = lines[static_cast<size_t>(i)];
                const bool under = i >= area.height;
                ASSERT_EQ(terminal::text_columns(line), under ? 80 : area.width) << line;
                const int row = under ? 25 + i - area.height : area.row + i;
                std::string_view rest = line;
                for (int c = under ? 0 : area.col; !rest.empty();) {
                    char32_t g = 0;
                    // next_glyph() stores the character in `g` and returns the bytes it took,
                    // which must be at least one for this loop to end.
                    rest.remove_prefix(terminal::next_glyph(rest, g));
                    // The emulator has a width table of its own for emoji; each glyph after
                    // one is placed anew, so only the emoji's own cells may differ.
                    if (g < 0x1F000) {
                        ASSERT_EQ(glyph_at(screen, row, c), g)
                            << "panel line " << i << " col " << c << ": " << line;
                    }
                    // Moves on by columns, not characters: after a wide character the next one is
                    // looked for two cells further.
                    c += terminal::glyph_columns(g);
                }
            }
        }
        vterm_free(vt);
    }
}

TEST(EnginePanel, TheKeyingMetersFiguresAndWhatWouldFit) {
    using F = enginehost::KeyingFigures;
    // Each value shows a rounding or a unit: 15.24 WPM becomes 15.2, 193.4 ms becomes 193, a dash
    // of 230 ms over a dot of 82 is 2.8 dots, and 5 and 10 half dots read as 2.5 and 5.0 dots.
    F measured;
    measured.wpm = 15.24;
    measured.dot_ms = 82;
    measured.dash_ms = 230;
    measured.inside_ms = 91;
    measured.between_ms = 193.4;
    measured.advice = F::Advice::suggested;
    measured.suggested_wpm = 15;
    measured.letter_half_dots = 5;
    measured.space_half_dots = 10;
    // A copy that differs in its advice alone. It still holds an `inside_ms` of 91, yet the panel
    // must leave that item out.
    F close = measured;
    close.advice = F::Advice::too_close;
    F joined = measured;
    joined.miss = F::Miss::joined;
    const struct {
        const char* name;
        F figures;
        const char* label;
        std::string value;
    } cases[] = {
        {"nothing keyed", F{}, "Keyed", "nothing measured yet"},
        {"the speed", measured, "Keyed", "15.2 WPM"},
        {"the dash and its ratio", measured, "dash", "230 ms = 2.8 dots"},
        {"the gaps", measured, "between", "at least 193 ms"},
        {"the suggestion in the form's units", measured, "Try",
         "15 WPM, letter 2.5 dots, space 5.0 dots"},
        {"no miss", measured, "Missed", "(none)"},
        {"too close", close, "Try", "gaps too close to tell apart"},
        {"too close shows no gaps", close, "inside", "(none)"},
        {"letters joined", joined, "Missed", "letters ran together; Try parts them"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_of(terminal::meter_rows(c.figures), c.label), c.value) << c.name;
    }
}

// Joins the rows and drops their blanks, so a text is found however it was wrapped and padded.
// What is searched for has to go through here too.
std::string without_blanks(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& row : rows) {
        for (char ch : row) {
            if (ch != ' ') all += ch;
        }
    }
    return all;
}

// Each piece of advice shows whole, wrapped over the rows it needs, at the sizes the panel is
// drawn at; what does not fit beside the screen goes under it, down to the keying meter.
TEST(EnginePanel, AdviceShowsWholeAtEachSize) {
    enginehost::Settings settings;
    settings.key_count = 1;  // R_Shf, which no key release ever lets key
    enginehost::SaveOutcome save;
    save.count = 1;
    save.reason =
        "cannot lock /home/someone/.config/tapikeyer/.engine.cfg.tapikeyer-lock: it is a folder";
    enginehost::KeyingFigures meter;
    meter.wpm = 15.24;
    meter.dot_ms = 82;
    meter.dash_ms = 230;
    terminal::PanelInput in;
    in.settings = &settings;
    in.save = &save;
    in.meter = meter;
    in.sound = "no sound device: ALSA: Couldn't open audio device: No such file or directory";
    in.lines =
        "no device /dev/ttyUSB0: plug the serial adapter in, or set com1 = PATH in the "
        "settings file; [ and ] stand in";
    // Taken from the rows themselves, so the advice is not spelled out again here. It depends on
    // the settings above and is read only once they are in place.
    const std::string note = value_of(terminal::panel_rows(in), "Note");
    const std::vector<std::string> whole = {
        note, in.sound, in.lines,
        // The path is shortened in its middle; its file name and the rest stay.
        "not saved: cannot lock", ".engine.cfg.tapikeyer-lock: it is a folder", "15.2 WPM"};
    // The second and last sizes differ only in height: at 110 columns, 32 rows send the meter
    // under the screen and 40 keep it beside. At 32 rows, 160 columns are wide enough to keep it
    // there as well.
    const struct {
        int cols;
        int rows;
        bool meter_under;  // the keying meter under the screen
    } sizes[] = {{106, 40, true}, {110, 32, true}, {160, 32, false}, {110, 40, false}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        const terminal::PanelArea area = terminal::panel_area(size.rows, size.cols);
        const auto lines = terminal::panel_lines(terminal::panel_rows(in), area);
        // Beside the screen, then under it.
        const std::string all = without_blanks(lines);
        for (const std::string& text : whole) {
            EXPECT_NE(all.find(without_blanks({text})), std::string::npos)
                << text << " in:\n"
                << testing::PrintToString(lines);
        }
        EXPECT_EQ(all.find("\u2026/eng"), std::string::npos) << "a file name cut";
        bool under = false;
        // Starts at the first line under the screen. There an item reads as its label, a colon and
        // its value, and the meter may share its line with others, so only the beginning is
        // compared.
        for (size_t i = static_cast<size_t>(area.height); i < lines.size(); ++i)
            under |= lines[i].starts_with("Keyed: 15.2 WPM");
        EXPECT_EQ(under, size.meter_under) << testing::PrintToString(lines);
    }
}

// A value wraps where its words part, never between a key and its name.
TEST(EnginePanel, ValuesWrapBetweenTheirParts) {
    const struct {
        const char* name;
        int key_interface;
        int cols;
        // The lines wanted, without their trailing blanks; a continued value is indented by eight
        // columns to stand below its beginning. The keyboard's value on one line takes 30 columns,
        // which a terminal of 160 has room for and one of 106 does not.
        std::vector<std::string> want;
    } cases[] = {
        {"the keyboard's two keys together", 0, 106, {"Keys    2 on KBD,", "        dot ; dash '"}},
        {"on one line where it fits", 0, 160, {"Keys    2 on KBD, dot ; dash '"}},
        {"each switch with its name",
         1,
         106,
         {"Keys    2 on GAME,", "        dot Left", "        dash Right"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginehost::Settings settings;
        settings.key_interface = static_cast<uint8_t>(c.key_interface);
        enginehost::SaveOutcome save;
        terminal::PanelInput in;
        in.settings = &settings;
        in.save = &save;
        // Only the first row of items is laid out, so the notes and other rows cannot push its
        // lines about.
        const auto lines =
            terminal::panel_lines({terminal::panel_rows(in)[0]}, terminal::panel_area(25, c.cols));
        ASSERT_GE(lines.size(), c.want.size() + 1);
        for (size_t i = 0; i < c.want.size(); ++i) {
            // The first line of the area is not compared: the item's own text begins on the one
            // after it. The blanks that fill the line to the panel's width are taken off before
            // comparing.
            std::string line = lines[i + 1];
            while (!line.empty() && line.back() == ' ') line.pop_back();
            EXPECT_EQ(line, c.want[i]);
        }
        // The next item must follow at once, which shows that the value took no more lines than
        // wanted.
        EXPECT_TRUE(lines[c.want.size() + 1].starts_with("Speed ")) << lines[c.want.size() + 1];
    }
}

}  // namespace
