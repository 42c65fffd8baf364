#include "server/host/console_menu.h"

#include <cerrno>
#include <string>

#include "platform/file.h"

namespace {

void print(std::FILE* output, const char* text) {
  std::fputs(text, output);
  std::fflush(output);
}

void printMenu(std::FILE* output) {
  print(output, "D) Dump Active Recordings...\n");
  print(output, "Q) Quit\n");
  print(output, "Choice --> ");
}

// Acts on one line by its first character; true when it asks to quit.
bool handleLine(const std::string& line, std::FILE* output, const std::function<void()>& dump) {
  const char first = line.empty() ? '\n' : line[0];
  switch (first) {
    case '\n':
    case '\r':
      break;
    case 'D':
    case 'd':
      dump();
      break;
    case 'Q':
    case 'q':
      print(output, "Exiting ...\n");
      return true;
    default:
      print(output, "Please press a valid key\n");
      break;
  }
  printMenu(output);
  return false;
}

}  // namespace

MenuEnd consoleMenu(int input, std::FILE* output, int stop, const std::function<void()>& dump) {
  printMenu(output);
  std::string pending;  // the part of a line read so far
  bool inputOpen = input >= 0;
  for (;;) {
    const int ready = pqtal::platform::WaitReadable(stop, inputOpen ? input : -1);
    if (ready == 0) {
      if (errno == EINTR) continue;
      inputOpen = false;  // nothing sensible to read; wait for the stop
      continue;
    }
    if ((ready & 1) != 0) {
      print(output, "Exiting ...\n");
      return MenuEnd::kStopped;
    }
    if ((ready & 2) == 0) continue;
    char buffer[512];
    const long got = pqtal::platform::ReadSome(input, buffer, sizeof buffer);
    if (got <= 0) {
      // End of the console: a last line without its line feed still counts.
      if (!pending.empty() && handleLine(pending, output, dump)) return MenuEnd::kQuit;
      pending.clear();
      inputOpen = false;
      continue;
    }
    for (long i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        // Only the first character matters; the rest of a long line is
        // not kept.
        if (pending.size() < 2) pending += buffer[i];
        continue;
      }
      if (handleLine(pending, output, dump)) return MenuEnd::kQuit;
      pending.clear();
    }
  }
}
