// "Curses done simply", for tools/bench-terminal: shows two screens saved from the headless
// runner (screen, attrs and cursor dumps), A first; Down shows B, Up shows A, q ends. It
// blocks in getch and lets curses decide what to send.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <clocale>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Screen {
    std::vector<std::wstring> rows;
    std::vector<std::vector<int>> attrs;
    int cursor_col = -1, cursor_row = -1;  // -1: hidden
};

// The PC palette in xterm's 256 colours, as tapikeyer shows it.
const short pc_to_xterm[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                               240, 63, 83, 87, 203, 207, 227, 231};

bool load(const char* path, Screen& s) {
    std::wifstream in(path);
    in.imbue(std::locale("C.UTF-8"));
    std::wstring line, section;
    while (std::getline(in, line)) {
        if (line.rfind(L"== ", 0) == 0) {
            section = line.substr(3);
        } else if (section == L"screen") {
            s.rows.push_back(line);
        } else if (section == L"attrs") {
            std::wistringstream hex(line);
            std::vector<int> row;
            for (int a; hex >> std::hex >> a;) row.push_back(a);
            s.attrs.push_back(row);
        } else if (section == L"cursor" && line.rfind(L"cursor hidden", 0) != 0) {
            std::wistringstream words(line.substr(7));
            words >> s.cursor_col >> s.cursor_row;
        }
    }
    return s.rows.size() >= 25 && s.attrs.size() >= 25;
}

void show(const Screen& s) {
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80 && col < static_cast<int>(s.rows[row].size()); ++col) {
            const int a = s.attrs[row][col];
            const wchar_t glyph[2] = {s.rows[row][col], L'\0'};
            cchar_t cc;
            setcchar(&cc, glyph, (a & 0x80) ? A_BLINK : A_NORMAL,
                     static_cast<short>(1 + (a & 0x7F)), nullptr);
            mvwadd_wch(stdscr, row, col, &cc);
        }
    }
    curs_set(s.cursor_row < 0 ? 0 : 1);
    if (s.cursor_row >= 0) move(s.cursor_row, s.cursor_col);
    refresh();
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    Screen screens[2];
    if (argc != 3 || !load(argv[1], screens[0]) || !load(argv[2], screens[1])) return 2;
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    // The arrows in both cursor-key modes, as a terminal may send either.
    define_key("\033[B", KEY_DOWN);
    define_key("\033[A", KEY_UP);
    start_color();
    for (int a = 0; a < 128; ++a)
        init_pair(static_cast<short>(1 + a), pc_to_xterm[a & 15], pc_to_xterm[(a >> 4) & 7]);
    int shown = 0;
    show(screens[shown]);
    for (int key; (key = getch()) != 'q';) {
        if (key == KEY_DOWN) shown = 1;
        if (key == KEY_UP) shown = 0;
        if (key == KEY_RESIZE) clearok(curscr, TRUE);
        show(screens[shown]);
    }
    endwin();
    return 0;
}
