#include "platform/prompt/folder_prompt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process/run_program.h"
#include "platform/debug_output.h"
#include "platform/file.h"

namespace pqtal::platform::prompt {
namespace {

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FolderChoice PromptForFolder(const std::string& tty, const std::string& initial,
                             std::string* chosen) {
  UniqueFd fd(::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return FolderChoice::kCancelled;
  if (!WriteAll(fd.get(), "Folder [" + initial + "]: ")) return FolderChoice::kCancelled;
  std::string line;
  for (;;) {
    char c;
    const ssize_t n = ::read(fd.get(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FolderChoice::kCancelled;  // end of input
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *chosen = line.empty() ? initial : line;
  return FolderChoice::kChosen;
}

FolderChoice ChooseFolder(const std::string& initial, std::string* chosen) {
  const std::string zenity = FindProgram("zenity", {"/usr/bin", "/bin"});
  if (DisplayAvailable() && !zenity.empty()) {
    std::vector<std::string> argv{zenity, "--file-selection", "--directory"};
    if (!initial.empty()) argv.push_back("--filename=" + initial + "/");
    ProgramResult r = RunProgram(argv);
    if (!r.started || r.exit_code != 0) return FolderChoice::kCancelled;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    if (r.out.empty()) return FolderChoice::kCancelled;
    *chosen = r.out;
    return FolderChoice::kChosen;
  }
  return PromptForFolder("/dev/tty", initial, chosen);
}

void ShowMessage(const std::string& caption, const std::string& text, bool warning) {
  const std::string trimmed_caption =
      caption.find_first_not_of(' ') == std::string::npos ? std::string() : caption;
  const std::string line = (trimmed_caption.empty() ? "" : trimmed_caption + ": ") + text + "\n";
  OutputDebugText(line);
  ::pqtal::platform::WriteAll(2, line);
  const std::string zenity = FindProgram("zenity", {"/usr/bin", "/bin"});
  if (DisplayAvailable() && !zenity.empty()) {
    std::vector<std::string> argv{zenity, warning ? "--warning" : "--info", "--no-markup",
                                  "--title=" + caption, "--text=" + text};
    RunProgram(argv);
  }
}

}  // namespace pqtal::platform::prompt
