// The library exports exactly the documented names, with C linkage, and
// nothing else (read from the dynamic symbol table).

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/process/run_program.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const pqtal::platform::ProgramResult nm = pqtal::platform::RunProgram(
      {pqtal::platform::FindProgram("nm"), "-D", "--defined-only", "--format=posix", library});
  std::istringstream lines(nm.out);
  std::string entry;
  while (std::getline(lines, entry)) {
    const size_t space = entry.find(' ');
    if (space == std::string::npos) continue;
    const char type = entry.size() > space + 1 ? entry[space + 1] : '?';
    if (type == 'A') continue;  // version nodes, not symbols
    names.insert(entry.substr(0, space));
  }
  EXPECT_EQ(nm.exit_code, 0) << nm.err;
  return names;
}

TEST(OmbrelExportsTest, OnlyTheDocumentedNamesAreExported) {
  const std::set<std::string> expected = {
      "AddLocalUser",    "GetLocalGroupsUserList", "GetLocalMachineDomainName",
      "GrantServiceLogonRight", "SetAccessRights", "SetAccessRightsSID",
      "EncryptStr",      "DecryptStr",             "LFNDir",
      "GetCurrentNetworkName", "BrowseForPelloqPC", "runCPApplet",
      "EnumTSAPITServers", "ISSQLDriverConnect", "NUStartService", "StopService",
      "SetServiceFailureActions", "ShareAdd", "ShareDelete", "DeleteShareEntries",
      "UninstInitialize", "UninstUnInitialize",
  };
  std::set<std::string> exported = DefinedDynamicSymbols(OMBREL_LIBRARY);
  // Sanitizer builds add their interceptors' entry points; they are not ours.
  for (auto it = exported.begin(); it != exported.end();) {
    if (it->rfind("__asan", 0) == 0 || it->rfind("__ubsan", 0) == 0 || it->rfind("__tsan", 0) == 0 ||
        it->rfind("__sanitizer", 0) == 0 || it->rfind("__lsan", 0) == 0) {
      it = exported.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(exported, expected);
}

}  // namespace
