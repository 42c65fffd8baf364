// A child process for the registry's multi-process tests.
//
//   pqtal_registry_test_child set-many KEY PREFIX COUNT
//       creates HKLM\KEY and sets COUNT REG_SZ values PREFIX<i> = "PREFIX-<i>",
//       one change at a time.
//   pqtal_registry_test_child loop KEY VALUES
//       forever: in round r sets REG_DWORD values v0 .. v<VALUES-1> to r, one
//       change at a time (the test kills it in the middle).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

namespace {

HKEY CreateOrDie(const char* path) {
  HKEY key = nullptr;
  const LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "create %s: %d\n", path, rc);
    std::exit(2);
  }
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 4) return 64;
  const std::string command = argv[1];
  HKEY key = CreateOrDie(argv[2]);
  if (command == "set-many" && argc == 5) {
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string(argv[3]) + std::to_string(i);
      const std::string data = std::string(argv[3]) + "-" + std::to_string(i);
      const LONG rc = RegSetValueEx(key, name.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(data.c_str()),
                                    static_cast<DWORD>(data.size() + 1));
      if (rc != ERROR_SUCCESS) {
        std::fprintf(stderr, "set %s: %d\n", name.c_str(), rc);
        return 3;
      }
    }
    RegCloseKey(key);
    return 0;
  }
  if (command == "loop" && argc == 4) {
    const int values = std::atoi(argv[3]);
    for (DWORD round = 1;; ++round) {
      for (int v = 0; v < values; ++v) {
        const std::string name = "v" + std::to_string(v);
        if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round),
                          sizeof round) != ERROR_SUCCESS) {
          return 3;
        }
      }
    }
  }
  return 64;
}
