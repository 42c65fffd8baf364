// DumpCapture: test helper that routes the default log into a scratch
// directory with DEBUG level 1 enabled (or another range), so that tests
// can read back what PQTalCache::dump writes to the real debug log file.
//
// While it lives its BLog is the process default log. Lines() returns the
// messages of the DEBUG 1 lines labelled "PQTalCache::dump()" that reached
// the file since the previous call, each without the time stamp, level
// and label, keeping its "\n".

#ifndef PQTAL_SERVER_CACHE_DUMP_CAPTURE_H_
#define PQTAL_SERVER_CACHE_DUMP_CAPTURE_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "common/log/log.h"

class DumpCapture {
 public:
  explicit DumpCapture(const std::string& range = "1");
  ~DumpCapture();
  DumpCapture(const DumpCapture&) = delete;
  DumpCapture& operator=(const DumpCapture&) = delete;

  // False when the log could not be initialised; the tests assert on it.
  bool ok() const { return ok_; }

  // New dump lines since the last call (see above). Lines of other
  // writers, or of other levels, are not returned.
  std::vector<std::string> Lines();

 private:
  // The whole text of the debug log ring's files, in name order.
  std::string DebugLogText() const;

  std::filesystem::path directory_;
  BvkStd::BLog log_;
  bool ok_ = false;
  size_t consumed_ = 0;
};

#endif  // PQTAL_SERVER_CACHE_DUMP_CAPTURE_H_
