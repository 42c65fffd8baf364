#include "common/config/config_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "common/config/config_trace.h"
#include "common/string/code_page.h"
#include "common/string/format.h"
#include "platform/file.h"
#include "platform/thread_annotations.h"

namespace BvkStd {
namespace {

// All configuration traces are DEBUG level 3.
constexpr int kTraceLevel = 3;

// GetConfigInt's default text: a value no real entry is expected to have.
constexpr const char16_t* kMissingIntSentinel = u".mf/@#";

// ---------------------------------------------------------------------------
// Traces

template <typename FormatText, typename... Args>
void Trace(const char16_t* label, FormatText format, const Args&... args) {
  const ConfigTraceHook* hook = GetConfigTraceHook();
  if (hook == nullptr || hook->is_enabled == nullptr || hook->write == nullptr ||
      !hook->is_enabled(kTraceLevel)) {
    return;
  }
  hook->write(kTraceLevel, BWString(label), Format(format, args...));
}

using pqtal::platform::UniqueFile;
using FilePtr = UniqueFile;

// Opens an existing file for reading. A directory counts as a file that
// cannot be opened (EISDIR), as it does on Windows; on Linux fopen would
// accept it.
FilePtr OpenForReading(const char* path, int* error) {
  return pqtal::platform::OpenFileForReading(path, error);
}

// ---------------------------------------------------------------------------
// Lines

// Reads a file line by line, each line whole whatever its length (a line
// read in pieces could let the tail of a long line pass for an entry).
class LineReader {
 public:
  explicit LineReader(FilePtr file) : file_(std::move(file)) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { free(buffer_); }  // getline's buffer comes from malloc

  // Advances to the next line. False at the end of the file or on a read
  // error (see failed()).
  bool Next() {
    const ssize_t length = getline(&buffer_, &capacity_, file_.get());
    if (length < 0) return false;
    raw_ = std::string_view(buffer_, static_cast<size_t>(length));
    text_ = AnsiToWide(raw_);
    text_.TrimRight();  // also removes the CR of CR LF line ends
    return true;
  }

  // The line's bytes as read, line end included.
  std::string_view raw() const { return raw_; }
  // The line as wide text without trailing white space.
  const BWString& text() const { return text_; }
  bool failed() const { return ferror(file_.get()) != 0; }

 private:
  FilePtr file_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  std::string_view raw_;
  BWString text_;
};

bool IsHeading(const BWString& line) {
  return !line.empty() && line.front() == u'[' && line.back() == u']';
}

BWString HeadingName(const BWString& heading) {
  return BWString(std::u16string_view(heading).substr(1, heading.size() - 2));
}

bool StartsWith(const BWString& line, const BWString& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

BWString MakeHeading(const BWString& section) { return Format(u"[%s]", section); }

BWString MakeKeyPrefix(const BWString& key) { return Format(u"%s=", key); }

// Reads up to and including the first line equal to `heading`.
bool SkipToHeading(LineReader& lines, const BWString& heading) {
  while (lines.Next()) {
    if (lines.text() == heading) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Default file

// The process's default configuration file, set by the host at start-up.
struct DefaultFileState {
  pqtal::Mutex mutex;
  BPath file PQTAL_GUARDED_BY(mutex);
};

DefaultFileState& DefaultFile() {
  static DefaultFileState* const state = new DefaultFileState();  // never destroyed
  return *state;
}

// The file an operation works on: the default for an empty name; a named
// file becomes the default while none is set.
BPath ResolveFile(const BPath& file) {
  DefaultFileState& state = DefaultFile();
  pqtal::MutexLock lock(state.mutex);
  BPath& default_file = state.file;
  if (file.empty()) return default_file;
  if (default_file.empty()) default_file = file;
  return file;
}

// ---------------------------------------------------------------------------
// Writing

// The file a writer replaces. When the configuration file is a symbolic
// link, the file it points to: replacing the link itself would leave the
// real file stale and the link gone.
std::string ReplacementTarget(const BPath& file) {
  std::string path = file.Narrow();
  pqtal::platform::FileStatus status;
  if (pqtal::platform::GetLinkStatus(path, &status) && status.is_symlink) {
    path = pqtal::platform::ResolvedPath(path);
  }
  return path;
}

// The complete new copy of a configuration file, written to a temporary
// file beside it and put in its place by Commit. Until then the
// configuration file is untouched; an uncommitted copy is deleted.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& target)
      : target_(target), replacement_(target, ReplacementOptions()) {}
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary file in the target's directory, so that the final
  // rename stays within one file system. It gets the target's mode and,
  // where permitted, its owner, since it becomes the target; a new file
  // gets the mode any other new file would get.
  bool Create() { return replacement_.Open(); }

  // Writes a line the writer makes (heading, entry) with an LF line end.
  void WriteText(const BWString& text) { WriteLine(WideToAnsi(text)); }

  // Writes a line of the existing file without its trailing white space.
  // A line the ANSI code page cannot carry (bytes invalid in it) keeps its
  // bytes instead of going through wide text, where they would be replaced
  // by '?' and lost.
  void CopyLine(const LineReader& line) {
    const std::string converted = WideToAnsi(line.text());
    const std::string_view raw = line.raw();
    if (raw.compare(0, converted.size(), converted) == 0) {
      WriteLine(converted);
      return;
    }
    size_t end = raw.size();
    while (end > 0 && static_cast<unsigned char>(raw[end - 1]) < 0x80 &&
           IsWideSpace(static_cast<char16_t>(raw[end - 1]))) {
      --end;
    }
    WriteLine(raw.substr(0, end));
  }

  // Puts the copy in place of the target once it is completely on disk.
  // False when anything failed; the target is then unchanged, except where
  // CopyOver had to fall back to copying and failed on the way.
  bool Commit() {
    if (!replacement_.Write(text_) || !replacement_.Finish()) return false;
    // From here CopyOver decides what becomes of the copy.
    const std::string temporary = replacement_.ReleaseTemporary();
    return !CopyOver(temporary.c_str(), target_.c_str());
  }

 private:
  static pqtal::platform::FileReplacement::Options ReplacementOptions() {
    pqtal::platform::FileReplacement::Options options;
    options.new_file_mode = 0666;
    options.new_file_mode_follows_umask = true;
    options.keep_mode_and_owner = true;
    options.unique_temporary_prefix = "cfg";
    return options;
  }

  void WriteLine(std::string_view bytes) {
    text_ += bytes;
    text_ += '\n';
  }

  std::string target_;
  pqtal::platform::FileReplacement replacement_;
  std::string text_;  // the new copy, written at Commit
};

// Where a writer stands in the configuration file.
enum class Position { kBeforeSection, kInSection, kAfterSection };

// ---------------------------------------------------------------------------
// CopyOver

bool RenameWithRetry(const char* source, const char* target) {
  if (pqtal::platform::RenameAndSync(source, target)) return true;
  // On Windows a reader may hold the file for a moment; here rename fails
  // for lasting reasons only, so the retries cost at most 15 ms.
  for (int delay_ms : {1, 2, 4, 8}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    if (pqtal::platform::RenameAndSync(source, target)) return true;
  }
  return false;
}

// Copies the source's content into the target, for where rename cannot
// replace the target (a bind-mounted file, for one). The source is opened
// first, so a missing source leaves the target intact; after a complete
// copy it is deleted, having served its purpose. After a failed copy it is
// kept: it may then be the only complete copy.
bool CopyContent(const char* source, const char* target) {
  if (!pqtal::platform::CopyFileContents(source, target)) return false;
  pqtal::platform::RemoveFile(source);
  return true;
}

// wcstol with base 10 where long has 32 bits: leading white space and a sign
// accepted, reading stops at the first non-digit, no digits give 0, and a
// value out of range is clamped to the range.
int32_t ParseDecimal(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWideSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers

int GetConfigString(BWString& value, const BPath& file, const BWString& section,
                    const BWString& key, const BWString& default_value, bool trace) {
  // Built before `value` is touched: the caller may pass one object twice.
  BWString result = default_value;
  const BWString heading = MakeHeading(section);
  const BWString prefix = MakeKeyPrefix(key);
  const BPath path = ResolveFile(file);

  auto trace_request = [&] {
    Trace(u"GetConfigString", u"( %s %s %s %s %s)\n", result, path.Text(), section, key, result);
  };
  auto finish = [&value, &result] {
    value = std::move(result);
    return static_cast<int>(value.size());
  };

  if (path.empty()) return finish();
  int error = 0;
  FilePtr file_handle = OpenForReading(path.Narrow(), &error);
  if (!file_handle) {
    if (trace) {
      trace_request();
      Trace(u"GetConfigString", u"_wfopen(%s):%d\n", path.Text(), error);
    }
    return finish();
  }

  LineReader lines(std::move(file_handle));
  if (!SkipToHeading(lines, heading)) {
    if (trace) {
      trace_request();
      Trace(u"GetConfigString", u"Couldn't find Section:%s\n", section);
    }
    return finish();
  }
  while (lines.Next()) {
    const BWString& line = lines.text();
    if (line.empty()) continue;
    if (StartsWith(line, prefix)) {
      result = BWString(std::u16string_view(line).substr(prefix.size()));
      return finish();
    }
    if (IsHeading(line)) break;
  }
  if (trace) {
    trace_request();
    Trace(u"GetConfigString", u"Couldn't find Entry:%s\n", key);
  }
  return finish();
}

int32_t GetConfigInt(const BPath& file, const BWString& section, const BWString& key,
                     int32_t default_value, bool trace) {
  BWString text;
  GetConfigString(text, file, section, key, BWString(kMissingIntSentinel), trace);
  if (text == kMissingIntSentinel) return default_value;
  return ParseDecimal(text);
}

int GetConfigSectionList(std::vector<BWString>& names, const BPath& file) {
  names.clear();
  const BPath path = ResolveFile(file);
  if (path.empty()) return -1;
  int error = 0;
  FilePtr file_handle = OpenForReading(path.Narrow(), &error);
  if (!file_handle) return -1;

  LineReader lines(std::move(file_handle));
  while (lines.Next()) {
    if (!IsHeading(lines.text())) continue;
    names.push_back(HeadingName(lines.text()));
    Trace(u"GetConfigSectionList:", u"Found section heading:%s\n", names.back());
  }
  const int count = static_cast<int>(names.size());
  Trace(u"GetConfigSectionList:", u"Found %d sections.\n", count);
  return count;
}

int GetConfigStringList(std::vector<BWString>& lines_out, const BPath& file,
                        const BWString& section) {
  constexpr const char16_t* kLabel = u"GetConfigStringList:";
  lines_out.clear();
  const BPath path = ResolveFile(file);
  if (path.empty()) return -1;
  int error = 0;
  FilePtr file_handle = OpenForReading(path.Narrow(), &error);
  if (!file_handle) return -1;

  LineReader lines(std::move(file_handle));
  const BWString heading = MakeHeading(section);
  if (SkipToHeading(lines, heading)) {
    Trace(kLabel, u"Found section heading:%s\n", heading);
    while (lines.Next()) {
      const BWString& line = lines.text();
      if (line.empty()) {
        Trace(kLabel, u"Found blank line\n");
      } else if (IsHeading(line)) {
        Trace(kLabel, u"Found next section:%s\n", line);
        break;
      } else {
        lines_out.push_back(line);
        Trace(kLabel, u"Found a line in section:%s\n", line);
      }
    }
  }
  const int count = static_cast<int>(lines_out.size());
  Trace(kLabel, u"Found %d strings.\n", count);
  return count;
}

int GetConfigField(BWString& field, const BWString& text, int number, char16_t separator) {
  // `field` may be `text` itself, so it is assigned last.
  std::u16string_view rest(text);
  if (rest.empty() || number < 1) {
    field.clear();
    return 0;
  }
  for (int i = 1; i < number; ++i) {
    const size_t found = rest.find(separator);
    if (found == std::u16string_view::npos) {
      field.clear();
      return 0;
    }
    rest.remove_prefix(found + 1);
  }
  field = BWString(rest.substr(0, rest.find(separator)));
  return static_cast<int>(field.size());
}

// ---------------------------------------------------------------------------
// Writers

int SetConfigString(const BPath& file, const BWString& section, const BWString& key,
                    const BWString& value) {
  const BPath path = ResolveFile(file);
  if (path.empty()) return 0;
  const BWString heading = MakeHeading(section);
  const BWString prefix = MakeKeyPrefix(key);
  const BWString entry = prefix + value;

  const std::string target = ReplacementTarget(path);
  ReplacementFile out(target);
  if (!out.Create()) return 0;

  int error = 0;
  FilePtr file_handle = OpenForReading(target.c_str(), &error);
  if (!file_handle) {
    // Only a missing file is started afresh: replacing a file that exists
    // but cannot be read would throw away all its other settings.
    if (error != ENOENT) return 0;
    out.WriteText(heading);
    out.WriteText(entry);
    return out.Commit() ? 1 : 0;
  }

  LineReader lines(std::move(file_handle));
  Position position = Position::kBeforeSection;
  bool entry_written = false;
  while (lines.Next()) {
    const BWString& line = lines.text();
    switch (position) {
      case Position::kBeforeSection:
        out.CopyLine(lines);
        if (line == heading) position = Position::kInSection;
        break;
      case Position::kInSection:
        if (StartsWith(line, prefix)) {
          out.WriteText(entry);
          entry_written = true;
        } else if (IsHeading(line)) {
          if (!entry_written) out.WriteText(entry);
          entry_written = true;
          out.CopyLine(lines);
          position = Position::kAfterSection;
        } else {
          out.CopyLine(lines);
        }
        break;
      case Position::kAfterSection:
        out.CopyLine(lines);
        break;
    }
  }
  // A copy cut short by a read error must not replace the file.
  if (lines.failed()) return 0;
  if (position == Position::kBeforeSection) out.WriteText(heading);
  if (!entry_written) out.WriteText(entry);
  return out.Commit() ? 1 : 0;
}

int DeleteConfigEntry(const BPath& file, const BWString& section, const BWString& key) {
  const BPath path = ResolveFile(file);
  if (path.empty()) return 1;  // no file, so no entry
  const BWString heading = MakeHeading(section);
  const BWString prefix = MakeKeyPrefix(key);

  const std::string target = ReplacementTarget(path);
  ReplacementFile out(target);
  if (!out.Create()) return 0;

  int error = 0;
  FilePtr file_handle = OpenForReading(target.c_str(), &error);
  if (!file_handle) return error == ENOENT ? 1 : 0;  // the copy is deleted with `out`

  LineReader lines(std::move(file_handle));
  Position position = Position::kBeforeSection;
  while (lines.Next()) {
    const BWString& line = lines.text();
    switch (position) {
      case Position::kBeforeSection:
        out.CopyLine(lines);
        if (line == heading) position = Position::kInSection;
        break;
      case Position::kInSection:
        if (StartsWith(line, prefix)) break;  // the entry goes
        if (IsHeading(line)) position = Position::kAfterSection;
        out.CopyLine(lines);
        break;
      case Position::kAfterSection:
        out.CopyLine(lines);
        break;
    }
  }
  if (lines.failed()) return 0;
  return out.Commit() ? 1 : 0;
}

bool CopyOver(const char* source, const char* target) {
  constexpr const char16_t* kLabel = u"CopyOver";
  if (source == nullptr || target == nullptr) return true;

  // The target is replaced by renaming the source over it, which is atomic:
  // readers see the old or the new file, never none, and a crash cannot
  // lose both. A directory or a file without any write permission is not
  // replaced (the rename would succeed on a read-only file).
  pqtal::platform::FileStatus status;
  if (pqtal::platform::GetFileStatus(target, &status) &&
      (status.is_directory || (status.mode & 0222) == 0)) {
    Trace(kLabel, "File [%s] is a directory or read-only, deleting file [%s]\n", target, source);
    pqtal::platform::RemoveFile(source);
    return true;
  }
  if (RenameWithRetry(source, target)) return false;
  if (CopyContent(source, target)) return false;
  Trace(kLabel, "Could not copy file [%s] to [%s]!\n", source, target);
  return true;
}

BPath GetDefaultConfigFile() {
  DefaultFileState& state = DefaultFile();
  pqtal::MutexLock lock(state.mutex);
  return state.file;
}

void SetDefaultConfigFile(const BPath& file) {
  DefaultFileState& state = DefaultFile();
  pqtal::MutexLock lock(state.mutex);
  state.file = file;
}

}  // namespace BvkStd
