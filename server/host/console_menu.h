// consoleMenu: the foreground program's one-letter menu.
//
// Prints "D) Dump Active Recordings...\n", "Q) Quit\n" and "Choice --> " to
// `output`, then reads lines from `input` and looks only at the first
// character of each:
//   empty line, line feed, carriage return   the menu again
//   'D' or 'd'                               `dump`, then the menu again
//   'Q' or 'q'                               "Exiting ...\n", returns kQuit
//   anything else                            "Please press a valid key\n",
//                                            then the menu again
// Lines of any length are accepted; only their first character counts.
//
// `stop` is a descriptor that becomes readable when the program is asked
// to end from outside (a signal): the menu then prints "Exiting ...\n" and
// returns kStopped. When `input` ends (no console, or it was closed) the
// menu stops reading it and waits for `stop` alone, so a server started
// without a console keeps serving until it is stopped.

#ifndef PQTAL_SERVER_HOST_CONSOLE_MENU_H_
#define PQTAL_SERVER_HOST_CONSOLE_MENU_H_

#include <cstdio>
#include <functional>

enum class MenuEnd { kQuit, kStopped };

MenuEnd consoleMenu(int input, std::FILE* output, int stop, const std::function<void()>& dump);

#endif  // PQTAL_SERVER_HOST_CONSOLE_MENU_H_
