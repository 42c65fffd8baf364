// Network shares as Samba user shares: "net usershare add/delete", run with
// an argument vector, against the Samba configuration of OMBREL_SMB_CONF.

#include <cstdio>
#include <string>
#include <vector>

#include "ombrel/profile_file.h"
#include "common/string/bwstring.h"
#include "ombrel/ombrel.h"
#include "ombrel/support.h"
#include "platform/process/run_program.h"
#include "platform/prompt/folder_prompt.h"

namespace {

using ombrel::Debug;

std::string Utf8(const char* ansi) {
  return BvkStd::BWString(ansi != nullptr ? ansi : "", BvkStd::BWString::kAnsi).ToUTF8();
}

std::string NetProgram() {
  return pqtal::platform::FindProgram("net", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
}

// Runs "net -s <conf> usershare <verb> -- <arguments>": the "--" keeps a
// name or remark that begins with '-' from being taken as an option.
pqtal::platform::ProgramResult RunUsershare(const std::string& net, const char* verb,
                                            const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{net, "-s", ombrel::SmbConfSetting(), "usershare", verb, "--"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return pqtal::platform::RunProgram(argv);
}

std::string ToolMessage(const pqtal::platform::ProgramResult& r) {
  if (!r.started) return "net could not be started";
  std::string text = !r.err.empty() ? r.err : r.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) text = "net ended with exit code " + std::to_string(r.exit_code);
  return text;
}

// Samba's own message for a failure: debugger output and standard error.
void ShowToolMessage(const std::string& text) {
  Debug(text + "\n");
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

extern "C" {

OMBREL_API int32_t ShareAdd(const OmbrelShare* share) {
  ombrel::ApplyCodePageSetting();
  if (share == nullptr) return 0;
  const std::string name = Utf8(share->name);
  const std::string path = Utf8(share->path);
  const std::string net = NetProgram();
  if (net.empty()) {
    pqtal::platform::prompt::ShowMessage(
        "Error",
        "Setup could not load net.  Setup is unable to create the share " + name +
            " on the directory " + path +
            ".  To enable remote administration, this share must be completed manually.",
        true);
    return 0;
  }
  const char* access = share->access == 1 ? "S-1-1-0:R" : "S-1-1-0:F";
  const pqtal::platform::ProgramResult r =
      RunUsershare(net, "add", {name, path, Utf8(share->remark), access, "guest_ok=n"});
  if (!r.started || r.exit_code != 0) {
    ShowToolMessage(ToolMessage(r));
    return 0;
  }
  return 1;
}

OMBREL_API int32_t ShareDelete(const char* shareName) {
  ombrel::ApplyCodePageSetting();
  const std::string name = Utf8(shareName);
  const std::string net = NetProgram();
  if (net.empty()) {
    pqtal::platform::prompt::ShowMessage(
        "Error", "Setup could not load net.  Unable to delete the share " + name + ".", true);
    return 0;
  }
  const pqtal::platform::ProgramResult r = RunUsershare(net, "delete", {name});
  if (!r.started || r.exit_code != 0) {
    Debug(ToolMessage(r) + "\n");
    pqtal::platform::prompt::ShowMessage("Error", "Unable to delete the share " + name + ".",
                                         true);
    return 0;
  }
  return 1;
}

OMBREL_API int32_t DeleteShareEntries(const char* fileName) {
  ombrel::ApplyCodePageSetting();
  ombrel::ProfileFile file;
  int error = 0;
  if (fileName == nullptr || !file.Load(fileName, &error)) return 0;
  // The entries in file order, as long as their names begin with 'S'.
  for (const std::string& entry : file.EntryNames("Shares")) {
    if (entry.empty() || (entry[0] != 'S' && entry[0] != 's')) break;
    std::string share;
    if (file.Value("Shares", entry, &share)) ShareDelete(share.c_str());
  }
  return 1;
}

}  // extern "C"
