// Helpers shared by the log tests: a scratch directory, whole-file reads
// and writes, and a capture of what the process writes to stderr.

#ifndef PQTAL_TESTING_LOG_TEST_UTIL_H_
#define PQTAL_TESTING_LOG_TEST_UTIL_H_

#include <string>
#include <vector>

namespace BvkStd::testing {

// A fresh directory under TMPDIR, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// The text split after each "\n" (each element keeps its "\n").
std::vector<std::string> SplitLines(const std::string& text);
// True when `line` starts with a log time stamp, "%X %m/%d/%Y" in the C
// locale: "hh:mm:ss mm/dd/yyyy".
bool HasTimeStamp(const std::string& line);
// Each line of `text` without its time stamp; a line without one is kept
// whole so that a comparison shows it.
std::vector<std::string> WithoutTimeStamps(const std::string& text);
// Names of the entries of a directory, sorted.
std::vector<std::string> ListDir(const std::string& path);

// Redirects file descriptor 2 (and the stderr stream) into a file while it
// lives; Text() returns what arrived so far.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Text() const;

 private:
  ScratchDir dir_;
  int saved_fd_ = -1;
};

}  // namespace BvkStd::testing

#endif  // PQTAL_TESTING_LOG_TEST_UTIL_H_
