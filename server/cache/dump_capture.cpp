#include "server/cache/dump_capture.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace {

// What precedes the message on a DEBUG 1 line of the dump: the padded level
// name, a blank, the label in the code position and a blank.
const char kDumpLinePrefix[] = "DEBUG1 PQTalCache::dump() ";

std::filesystem::path FreshDirectory() {
  static std::atomic<int> sequence{0};
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("pqtal_cache_test_" + std::to_string(::getpid()) + "_" +
                                std::to_string(sequence++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace

DumpCapture::DumpCapture(const std::string& range) : directory_(FreshDirectory()) {
  const std::filesystem::path config = directory_ / "cache_test.cfg";
  {
    std::ofstream out(config);
    out << "[Program Log]\nPath=" << (directory_ / "cache_test.log").string() << "\n"
        << "[Debug Log]\nPath=" << (directory_ / "cache_test.dbg").string() << "\n"
        << "Range=" << range << "\n";
  }
  ok_ = log_.Init(BvkStd::BPath(config.string()), BvkStd::BPath((directory_ / "p.log").string()),
                  BvkStd::BPath((directory_ / "d.dbg").string()), true);
}

DumpCapture::~DumpCapture() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::string DumpCapture::DebugLogText() const {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(directory_)) {
    if (item.path().extension() == ".dbg") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

std::vector<std::string> DumpCapture::Lines() {
  const std::string text = DebugLogText();
  std::vector<std::string> lines;
  size_t start = std::min(consumed_, text.size());
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    const std::string line = text.substr(start, end + 1 - start);
    const size_t prefix = line.find(kDumpLinePrefix);
    if (prefix != std::string::npos) {
      lines.push_back(line.substr(prefix + sizeof(kDumpLinePrefix) - 1));
    }
    start = end + 1;
  }
  consumed_ = start;
  return lines;
}
