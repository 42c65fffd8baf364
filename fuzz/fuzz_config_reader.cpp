// Feeds arbitrary bytes to the configuration-file readers as a file.
//
// The input is written to one temporary file (created on the first run,
// rewritten on every run), then read with every reader: the sections it
// finds, their lines, and entries named by the first field of those lines.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config/config_file.h"

namespace {

// Limits the work per input: a few sections, a few lines of each.
constexpr size_t kMaxSections = 8;
constexpr size_t kMaxLinesPerSection = 8;

class FuzzFile {
 public:
  FuzzFile() {
    path_ = "/tmp/fuzz_config_readerXXXXXX";
    fd_ = mkstemp(path_.data());
    if (fd_ < 0) abort();
  }
  ~FuzzFile() {
    close(fd_);
    unlink(path_.c_str());
  }

  void Rewrite(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) abort();
      done += static_cast<size_t>(written);
    }
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace BvkStd;
  static FuzzFile file;  // one file for the whole run, removed at exit
  file.Rewrite(data, size);
  const BPath path(file.path());

  BWString value;
  GetConfigString(value, path, u"Debug Log", u"Level", u"default");
  GetConfigInt(path, u"Debug Log", u"Size", 7);

  std::vector<BWString> sections;
  GetConfigSectionList(sections, path);
  for (size_t s = 0; s < sections.size() && s < kMaxSections; ++s) {
    std::vector<BWString> lines;
    GetConfigStringList(lines, path, sections[s]);
    for (size_t l = 0; l < lines.size() && l < kMaxLinesPerSection; ++l) {
      BWString key;
      if (GetConfigField(key, lines[l], 1, u'=') == 0) continue;
      GetConfigString(value, path, sections[s], key, u"default");
      GetConfigInt(path, sections[s], key, 0, false);
      GetConfigField(value, lines[l], 2, u'=');
    }
  }
  return 0;
}
