// ombrel: calls one export of libombrel by name, for shell installation
// scripts.
//
//   ombrel <Export> [arguments...]
//   ombrel help
//
// A value an export fills (a name, a path, an encoded text) and the entries
// of a list go to standard output, one per line; an export that only
// reports success prints its result. The error text goes to standard error.
// The exit code is 0 for success and 1 for failure, a wrong command line
// included. Passwords are read from the first line of standard input,
// never taken from the command line, so they do not appear in the process
// list.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "ombrel/ombrel.h"

namespace {

// An export that takes any number of arguments.
constexpr size_t kAnyCount = static_cast<size_t>(-1);

struct Command {
  const char* name;
  const char* arguments;
  size_t argument_count;  // kAnyCount: any number
  std::function<int(const std::vector<std::string>&)> run;
};

std::string Trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Prints the error text (if any) and turns a 1/0 result into an exit code.
int Finish(int32_t result, const char* error_text) {
  if (result == 1) return 0;
  const std::string text = Trimmed(error_text);
  if (!text.empty()) std::cerr << text << '\n';
  return 1;
}

int StatusResult(int32_t result, const char* error_text) {
  std::cout << result << '\n';
  return Finish(result, error_text);
}

// A whole decimal number in the range of int32_t.
bool ParseNumber(const std::string& text, int32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || n < INT32_MIN || n > INT32_MAX) return false;
  *value = static_cast<int32_t>(n);
  return true;
}

int BadNumber(const std::string& text) {
  std::cerr << "ombrel: \"" << text << "\" is not a number\n";
  return 1;
}

// The password: the first line of standard input, without its line end.
std::string ReadSecret() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void Wipe(std::string* secret) {
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

// A combo box that prints its entries.
struct PrintingList {
  std::vector<std::string> entries;
  static int Add(void* context, const char* text) {
    auto* self = static_cast<PrintingList*>(context);
    self->entries.emplace_back(text);
    return static_cast<int>(self->entries.size()) - 1;
  }
  static void Reset(void* context) { static_cast<PrintingList*>(context)->entries.clear(); }
  OmbrelComboBox Box() { return OmbrelComboBox{this, &Add, nullptr, &Reset}; }
  void Print() const {
    for (const std::string& e : entries) std::cout << e << '\n';
  }
};

std::vector<Command> Commands() {
  return {
      {"AddLocalUser", "userName   (password on standard input)", 1,
       [](const std::vector<std::string>& a) {
         std::string password = ReadSecret();
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         const int32_t r = AddLocalUser(a[0].c_str(), password.c_str(), error);
         Wipe(&password);
         return StatusResult(r, error);
       }},
      {"GetLocalGroupsUserList", "", 0,
       [](const std::vector<std::string>&) {
         PrintingList list;
         OmbrelComboBox box = list.Box();
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         const int32_t r = GetLocalGroupsUserList(&box, error);
         if (r == 1) list.Print();
         return Finish(r, error);
       }},
      {"GetLocalMachineDomainName", "", 0,
       [](const std::vector<std::string>&) {
         char name[OMBREL_DOMAIN_NAME_SIZE] = "";
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         const int32_t r = GetLocalMachineDomainName(name, error);
         if (r == 1) std::cout << name << '\n';
         return Finish(r, error);
       }},
      {"GrantServiceLogonRight", "accountName", 1,
       [](const std::vector<std::string>& a) {
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         return StatusResult(GrantServiceLogonRight(a[0].c_str(), error), error);
       }},
      {"SetAccessRights", "path trusteeName Grant|Set|Deny|Revoke F|RX|RWX", 4,
       [](const std::vector<std::string>& a) {
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         return StatusResult(
             SetAccessRights(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), error), error);
       }},
      {"SetAccessRightsSID", "path Everyone|Users|Admins Grant|Set|Deny|Revoke F|RX|RWX", 4,
       [](const std::vector<std::string>& a) {
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         return StatusResult(
             SetAccessRightsSID(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), error),
             error);
       }},
      {"EncryptStr", "text", 1,
       [](const std::vector<std::string>& a) {
         std::vector<char> out(4 * ((a[0].size() + 2) / 3) + 1);
         EncryptStr(a[0].c_str(), out.data());
         std::cout << out.data() << '\n';
         return 0;
       }},
      {"DecryptStr", "base64Text", 1,
       [](const std::vector<std::string>& a) {
         std::vector<char> out(a[0].size() + 1);
         DecryptStr(a[0].c_str(), out.data());
         std::cout << out.data() << '\n';
         return 0;
       }},
      {"LFNDir", "rootPath", 1,
       [](const std::vector<std::string>& a) { return StatusResult(LFNDir(a[0].c_str()), ""); }},
      {"GetCurrentNetworkName", "path", 1,
       [](const std::vector<std::string>& a) {
         std::vector<char> path(a[0].begin(), a[0].end());
         path.push_back('\0');
         char name[OMBREL_NETWORK_NAME_SIZE];
         const int32_t r = GetCurrentNetworkName(path.data(), name);
         std::cout << name << '\n';
         if (r != 0) {
           std::cerr << "error " << r << '\n';
           return 1;
         }
         return 0;
       }},
      {"BrowseForPelloqPC", "initialPath", 1,
       [](const std::vector<std::string>& a) {
         char path[OMBREL_BROWSE_PATH_SIZE];
         std::snprintf(path, sizeof path, "%s", a[0].c_str());
         if (BrowseForPelloqPC(nullptr, path) != 1) return 1;
         std::cout << path << '\n';
         return 0;
       }},
      {"runCPApplet", "appletFile", 1,
       [](const std::vector<std::string>& a) {
         const int32_t r = runCPApplet(a[0].c_str());
         std::cout << r << '\n';
         return r == 0 ? 0 : 1;
       }},
      {"EnumTSAPITServers", "", 0,
       [](const std::vector<std::string>&) {
         PrintingList list;
         OmbrelComboBox box = list.Box();
         const int32_t r = EnumTSAPITServers(&box);
         list.Print();
         return r == 1 ? 0 : 1;
       }},
      {"ISSQLDriverConnect", "dsn userId   (password on standard input)", 2,
       [](const std::vector<std::string>& a) {
         std::string password = ReadSecret();
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         const int32_t r = ISSQLDriverConnect(a[0].c_str(), a[1].c_str(), password.c_str(), error);
         Wipe(&password);
         return StatusResult(r, error);
       }},
      {"NUStartService", "serviceName", 1,
       [](const std::vector<std::string>& a) { return StatusResult(NUStartService(a[0].c_str()), ""); }},
      {"StopService", "serviceName", 1,
       [](const std::vector<std::string>& a) { return StatusResult(StopService(a[0].c_str()), ""); }},
      {"SetServiceFailureActions",
       "serviceName type1 delay1 type2 delay2 type3 delay3 resetPeriod rebootMessage command", 10,
       [](const std::vector<std::string>& a) {
         int32_t n[7];
         for (size_t i = 0; i < 7; ++i) {
           if (!ParseNumber(a[i + 1], &n[i])) return BadNumber(a[i + 1]);
         }
         char error[OMBREL_ERROR_TEXT_SIZE] = "";
         const int32_t r = SetServiceFailureActions(a[0].c_str(), n[0], n[1], n[2], n[3], n[4],
                                                    n[5], n[6], a[8].c_str(), a[9].c_str(), error);
         return StatusResult(r, error);
       }},
      {"ShareAdd", "name remark path access   (access 1: read-only)", 4,
       [](const std::vector<std::string>& a) {
         int32_t access = 0;
         if (!ParseNumber(a[3], &access)) return BadNumber(a[3]);
         const OmbrelShare share{a[0].c_str(), a[1].c_str(), a[2].c_str(), access};
         return StatusResult(ShareAdd(&share), "");
       }},
      {"ShareDelete", "shareName", 1,
       [](const std::vector<std::string>& a) { return StatusResult(ShareDelete(a[0].c_str()), ""); }},
      {"DeleteShareEntries", "fileName", 1,
       [](const std::vector<std::string>& a) {
         DeleteShareEntries(a[0].c_str());
         return 0;
       }},
      {"UninstInitialize", "[the uninstaller's command line...]", kAnyCount,
       [](const std::vector<std::string>&) {
         // The hook reads this process's own command line.
         const int32_t r = UninstInitialize(nullptr, nullptr, 0);
         std::cout << r << '\n';
         return r == 0 ? 0 : 1;
       }},
      {"UninstUnInitialize", "", 0,
       [](const std::vector<std::string>&) {
         std::cout << UninstUnInitialize(nullptr, nullptr, 0) << '\n';
         return 0;
       }},
  };
}

void Help(std::ostream& out) {
  out << "usage: ombrel <Export> [arguments...]\n";
  for (const Command& c : Commands()) {
    out << "  " << c.name;
    if (c.arguments[0] != '\0') out << ' ' << c.arguments;
    out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Help(std::cerr);
    return 1;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    Help(std::cout);
    return 0;
  }
  for (const Command& c : Commands()) {
    if (name != c.name) continue;
    const size_t given = static_cast<size_t>(argc - 2);
    if (c.argument_count != kAnyCount && given != c.argument_count) {
      std::cerr << "ombrel: " << c.name << " takes " << c.argument_count << " argument(s): "
                << c.name << ' ' << c.arguments << '\n';
      return 1;
    }
    return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::cerr << "ombrel: unknown export \"" << name << "\" (ombrel help lists them)\n";
  return 1;
}
