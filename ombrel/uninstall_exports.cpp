// The uninstall hooks: before the uninstaller removes anything, stop and
// delete the services of a product that runs its own, or remove the shares
// that another product's installation created.

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ombrel/profile_file.h"
#include "ombrel/ombrel.h"
#include "ombrel/service_control.h"
#include "ombrel/support.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/prompt/folder_prompt.h"

namespace {

void Message(const std::string& text) {
  pqtal::platform::prompt::ShowMessage(" ", text, false);
}

std::string CommandLineFile() {
  const char* value = std::getenv("OMBREL_COMMAND_LINE_FILE");
  return value != nullptr && value[0] != '\0' ? value : "/proc/self/cmdline";
}

bool IsSeparator(char ch) { return ch == '/' || ch == '\\'; }

// The first place where `word` stands as a whole path component (or, with
// `at_end`, at least begins one: "ombrel.dll" may be the file itself).
size_t FindComponent(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    if (at == 0 || !IsSeparator(text[at - 1])) continue;
    const size_t end = at + word.size();
    if (end == text.size() || IsSeparator(text[end]) || text[end] == '"' || text[end] == ' ') {
      return at;
    }
  }
  return std::string::npos;
}

// The installation directory named by the "-c" option of the uninstaller's
// command line: the path after the option (and its opening quote), up to the
// separator before its "bin" folder or, failing that, before "ombrel.dll"
// or "libombrel.so". Empty without the option or when neither occurs.
std::string InstallationDirectory(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.compare(0, 2, "-c") != 0) continue;
    std::string rest = argument.substr(2);
    for (size_t j = i + 1; j < arguments.size(); ++j) {
      if (!rest.empty()) rest += ' ';
      rest += arguments[j];
    }
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) rest.erase(0, 1);
    size_t at = FindComponent(rest, "bin");
    if (at == std::string::npos) at = FindComponent(rest, "ombrel.dll");
    if (at == std::string::npos) at = FindComponent(rest, "libombrel.so");
    if (at == std::string::npos || at == 0) return std::string();
    return rest.substr(0, at - 1);
  }
  return std::string();
}

// Stops and deletes the services listed in the "Services" section of
// `ini`; false (after a message) at the first that fails.
bool StopAndDeleteServices(const std::string& ini) {
  ombrel::ProfileFile file;
  int error = 0;
  std::vector<std::string> entries;
  if (file.Load(ini, &error)) {
    entries = file.EntryNames("Services");
    if (entries.empty()) error = ENOENT;
  }
  if (entries.empty()) {
    Message(std::to_string(error) + " Unable to load uninstall ini file.\n\n" + ini);
    return false;
  }
  for (const std::string& entry : entries) {
    std::string name;
    if (!file.Value("Services", entry, &name) || name.empty()) {
      Message(std::to_string(ENOENT) + " Unable to load uninstall ini file.\n\n" + ini + "\n\n" +
              entry);
      return false;
    }
    ombrel::OpenedService service;
    std::string detail;
    switch (ombrel::OpenService(name.c_str(), &service, &detail)) {
      case ombrel::OpenResult::kOpened:
        break;
      case ombrel::OpenResult::kNoManager:
        ombrel::Debug("UninstInitialize() - " + detail + "\n");
        Message("OpenSCManager failed");
        return false;
      case ombrel::OpenResult::kNoService:
        ombrel::Debug("UninstInitialize() - " + detail + "\n");
        Message("OpenService failed\n\n" + name);
        return false;
    }
    const ombrel::Outcome outcome = ombrel::StopAndWait(service, "UninstInitialize()", &detail);
    if (outcome != ombrel::Outcome::kReached && outcome != ombrel::Outcome::kNotNeeded) {
      ombrel::Debug("UninstInitialize() - " + service.unit + ": " + detail + "\n");
      Message("Unable to shut down the service\n\n" + name);
      return false;
    }
    if (!ombrel::DeleteServiceUnit(service, &detail)) {
      ombrel::Debug("UninstInitialize() - " + detail + "\n");
      Message("Failure in deleting service\n\n" + name);
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

OMBREL_API int32_t OMBREL_STDCALL UninstInitialize(void* /*window*/, void* /*instance*/, int32_t /*reserved*/) {
  ombrel::ApplyCodePageSetting();
  std::vector<std::string> arguments;
  pqtal::platform::ReadCommandLine(&arguments, CommandLineFile());
  std::string command_line;
  for (const std::string& argument : arguments) {
    if (!command_line.empty()) command_line += ' ';
    command_line += argument;
  }
  const bool runs_services = command_line.find("Corvend.isu") != std::string::npos ||
                             command_line.find("BvkLDAP.isu") != std::string::npos;
  const std::string directory = InstallationDirectory(arguments);
  if (runs_services) {
    if (!StopAndDeleteServices(directory + "/config/service.ini")) {
      Message("Aborting uninstallation.");
      return -1;
    }
    return 0;
  }
  const std::string list = directory + "/pquninstall.log";
  if (directory.empty() || !pqtal::platform::PathExists(list)) {
    Message("Could not find the file pquninstall.log.  Unable to delete shares.");
    return 0;
  }
  DeleteShareEntries(list.c_str());
  pqtal::platform::RemoveFile(list);
  return 0;
}

OMBREL_API int32_t OMBREL_STDCALL UninstUnInitialize(void* /*window*/, void* /*instance*/,
                                                     int32_t /*reserved*/) {
  return 0;
}

}  // extern "C"
