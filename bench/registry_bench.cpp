// The registry against plain file calls on the same bytes: cached reads
// (RegQueryValueEx) and durable writes (RegSetValueEx) on a store of 10,000
// values, next to reading a small file and to write + fsync + rename of one.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/registry_text_format.h"
#include "platform/registry/registry_tree.h"

namespace {

constexpr int kValueCount = 10000;
const std::string kData = "C:\\Program Files\\Brenvik\\Pelloq TALVEN Server";

std::string ValueName(int i) { return "Value " + std::to_string(i); }

// A private state directory holding a store of kValueCount values, written
// in one go rather than by 10,000 durable changes.
class BenchStore {
 public:
  BenchStore() {
    char pattern[] = "/tmp/pqtal-registry-bench-XXXXXX";
    directory_ = ::mkdtemp(pattern);
    ::setenv("PQTAL_REGISTRY_DIR", directory_.c_str(), 1);
    ::setenv("ODBCSYSINI", directory_.c_str(), 1);
    pqtal::registry::RegistryKey root("HKEY_LOCAL_MACHINE");
    pqtal::registry::RegistryKey* key =
        root.CreatePath({"SOFTWARE", "Brenvik", "Bench"}, 0, nullptr);
    for (int i = 0; i < kValueCount; ++i) key->SetValue(ValueName(i), REG_SZ, kData + '\0');
    const std::string text =
        pqtal::registry::RegistryTextOf(pqtal::registry::Root::kLocalMachine, {}, root);
    std::FILE* file = std::fopen((directory_ + "/HKEY_LOCAL_MACHINE.txt").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    RegResetCacheForTesting();
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenvik\\Bench", 0, KEY_ALL_ACCESS, &key_);
  }
  ~BenchStore() {
    RegCloseKey(key_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  HKEY key() const { return key_; }
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  HKEY key_ = nullptr;
};

BenchStore& Store() {
  static BenchStore store;
  return store;
}

void BM_RegQueryValueEx(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < kValueCount; ++i) names.push_back(ValueName(i));
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG rc = RegQueryValueEx(Store().key(), names[i++ % names.size()].c_str(), nullptr,
                                    &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc != ERROR_SUCCESS) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegQueryValueEx);

// Baseline: open, read and close a small file holding the same bytes.
void BM_PlainFileRead(benchmark::State& state) {
  const std::string path = Store().directory() + "/plain-read";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(kData.c_str(), 1, kData.size() + 1, file);
  std::fclose(file);
  char buffer[256];
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (got <= 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFileRead);

void BM_RegSetValueEx(benchmark::State& state) {
  static size_t i = 0;  // across repetitions too: an unchanged value is not written
  for (auto _ : state) {
    // A different text each time, so every call is a real durable write.
    const std::string data = kData + " " + std::to_string(i);
    const std::string name = ValueName(static_cast<int>(i++ % kValueCount));
    const LONG rc = RegSetValueEx(Store().key(), name.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>(data.size() + 1));
    if (rc != ERROR_SUCCESS) state.SkipWithError("set failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegSetValueEx)->UseRealTime();

// Baseline: the same bytes written durably with plain calls.
void BM_PlainFileWriteFsyncRename(benchmark::State& state) {
  const std::string path = Store().directory() + "/plain-write";
  const std::string temporary = path + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = ::write(fd, kData.c_str(), kData.size() + 1) > 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) state.SkipWithError("write failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainFileWriteFsyncRename)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
