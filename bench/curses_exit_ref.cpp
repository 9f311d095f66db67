// The reference for how long leaving the program takes: an ncurses program
// of the usual kind (raw keys, keypad, mouse reports on) that paints a full
// 80 x 25 screen and ends with endwin() on 'q' or Ctrl+C.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
  if (has_colors()) {
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLUE);
    init_pair(2, COLOR_BLACK, COLOR_CYAN);
  }
  for (int r = 0; r < LINES; ++r) {
    attrset(COLOR_PAIR(r % 4 == 2 ? 2 : 1));
    for (int c = 0; c < COLS; ++c) mvaddch(r, c, static_cast<chtype>('A' + (r * 7 + c) % 26));
  }
  refresh();
  for (;;) {
    const int key = getch();
    if (key == 'q' || key == 3 || key == ERR) break;
  }
  endwin();
  return 0;
}
