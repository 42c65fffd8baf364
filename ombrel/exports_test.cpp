// The library exports exactly the documented names, with C linkage, and
// nothing else (read from the dynamic symbol table).

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string entry = line;
    const size_t space = entry.find(' ');
    if (space == std::string::npos) continue;
    const char type = entry.size() > space + 1 ? entry[space + 1] : '?';
    if (type == 'A') continue;  // version nodes, not symbols
    names.insert(entry.substr(0, space));
  }
  EXPECT_EQ(pclose(pipe), 0);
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
