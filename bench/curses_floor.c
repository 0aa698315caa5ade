/* The floor for tools/bench-terminal: about the least a curses program can be that draws a
 * menu of 17 rows and waits in getch. Down and Up move the bar, q ends. */
#include <curses.h>

#define ITEMS 17

int main(void) {
    int selected = 0, key = 0;
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    define_key("\033[B", KEY_DOWN); /* the arrows in both cursor-key modes */
    define_key("\033[A", KEY_UP);
    curs_set(0);
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    init_pair(2, COLOR_BLUE, COLOR_WHITE);
    bkgd(COLOR_PAIR(1));
    mvaddstr(2, 30, "Setup of the engine");
    while (key != 'q') {
        for (int i = 0; i < ITEMS; ++i) {
            attrset(COLOR_PAIR(i == selected ? 2 : 1));
            mvprintw(4 + i, 20, " Item %2d of the menu, a setting  ", i + 1);
        }
        attrset(COLOR_PAIR(1));
        mvaddstr(23, 20, "Up and Down choose, q ends");
        refresh();
        key = getch();
        if (key == KEY_DOWN && selected < ITEMS - 1) ++selected;
        if (key == KEY_UP && selected > 0) --selected;
    }
    endwin();
    return 0;
}
