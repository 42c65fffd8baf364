// Asking the user for a folder: zenity's directory chooser when a display
// is available, else a prompt on the controlling terminal that offers the
// initial folder as its default.

#ifndef PQTAL_PLATFORM_PROMPT_FOLDER_PROMPT_H_
#define PQTAL_PLATFORM_PROMPT_FOLDER_PROMPT_H_

#include <string>

namespace pqtal::platform::prompt {

enum class FolderChoice {
  kChosen,     // *chosen holds the folder
  kCancelled,  // the user cancelled (or the input ended)
};

FolderChoice ChooseFolder(const std::string& initial, std::string* chosen);

// The terminal prompt alone, on the terminal device `tty` (normally
// /dev/tty): writes "Folder [initial]: ", reads one line; an empty line
// takes the initial folder, the end of input cancels.
FolderChoice PromptForFolder(const std::string& tty, const std::string& initial,
                             std::string* chosen);

// A message for the user, in place of a message box: the caption and text
// go to standard error and the debugger output, and, when a display is
// available and zenity is installed, to a dialog with an OK button
// (a warning dialog when `warning`), which this call waits for.
void ShowMessage(const std::string& caption, const std::string& text, bool warning);

}  // namespace pqtal::platform::prompt

#endif  // PQTAL_PLATFORM_PROMPT_FOLDER_PROMPT_H_
