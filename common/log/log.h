// BLog: the process's log facility.
//
// A BLog writes two rings of files (BLogFile): the program log, which gets
// the event levels FATAL, MAJOR, MINOR and INFO, and the debug log, which
// gets the same lines plus DEBUG lines of numbered levels and TRACE lines,
// but only while a range of DEBUG levels is configured. Every line also goes
// to the debugger output (platform/debug_output.h); FATAL lines also go to
// stderr. Settings come from the sections "Program Log" (Path, Size, Files)
// and "Debug Log" (Path, Size, Files, Range, Level) of the configuration
// file.
//
// Callers test the level before building expensive arguments, then write
// through a formatting writer, with a label naming the calling function:
//
//   if (log->IsEnabled(2))
//     log->Debug(2, u"CDorurCritSection::startRecording", u"result %d\n", result);
//   log->Major(u"PQTalDB::insertCallLog", u"DORUR226", u"insert failed: %s\n", text);
//
// Formatting writers, for FATAL/MAJOR/MINOR/INFO (label, code, format, args):
//   Major(label, code, format, args...)            channel -1
//   Major(channel, label, code, format, args...)
// DEBUG takes the level first (after the channel) and no code; TRACE takes
// no code:
//   Debug(level, label, format, args...)   Debug(channel, level, label, format, args...)
//   Trace(label, format, args...)          Trace(channel, label, format, args...)
// The format is narrow (const char*) or wide (const char16_t*), with the
// conventions of format.h; labels and codes are BWString or C strings of
// either width (narrow text is read in the ANSI code page). A DEBUG writer
// whose level is not enabled returns without formatting or converting
// anything. A format that does not match its arguments writes the fixed
// formatting-failure text instead of the message. The facility adds no line
// end: formats end with "\n", which reaches the files as LF.
//
// Line forms (the time stamp is local time, "%X %m/%d/%Y"):
//   program log, stderr:    <stamp><ch><LEVEL_><blank>[<label> ]<message>
//   debug log, debug output: <stamp><ch><LEVEL_><blank>[<label> ]<code> <message>
// <ch> is " CH007 " for channel 7 and " " without a channel; the level name
// is padded to 6 characters and a non-empty label to 5. DEBUG and TRACE
// lines carry their label in the code position.
//
// Thread-safety: every operation may be called from any thread. The BLog
// lock guards the settings and the range; it is never held while a line is
// written to a file (each BLogFile has its own lock). The level test reads
// atomics and takes no lock for levels 0 to 63.
//
// The process default log (SetDefault/GetDefault) serves code without a log
// of its own, such as the configuration reader, whose DEBUG 3 traces BLog
// routes to it. A successful Init makes the object the default; destroying
// the default log unsets it again.

#ifndef PQTAL_COMMON_LOG_LOG_H_
#define PQTAL_COMMON_LOG_LOG_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "common/log/level_range.h"
#include "common/log/log_file.h"
#include "common/string/bpath.h"
#include "common/string/bwstring.h"
#include "common/string/format.h"

namespace BvkStd {

class BLog {
  // Labels and codes are taken as given (BWString, or a narrow or wide C
  // string) and converted only when used; a number in their place picks
  // the form with a channel instead.
  template <typename... Texts>
  using EnableIfTexts = std::enable_if_t<(std::is_convertible_v<const Texts&, BWString> && ...)>;

 public:
  static constexpr int32_t kNoChannel = -1;
  static constexpr int32_t kDefaultSizeLimit = 300000;
  static constexpr int32_t kDefaultFileCount = 2;

  // Both files closed, no range, not initialised: writes reach only the
  // debugger output (and stderr for FATAL).
  BLog();
  // Closes both files; unsets the process default log if it is this object.
  virtual ~BLog();
  BLog(const BLog&) = delete;
  BLog& operator=(const BLog&) = delete;

  // Keeps `name` and makes `subdirectory` the process-wide log subdirectory,
  // then InitDefault.
  virtual bool InitByName(const BWString& name, const BWString& subdirectory);
  // Init with paths below the root directory (".."):
  //   root/subdirectory/log/<name>.log, root/subdirectory/log/<name>.dbg
  // and the configuration reader's default file, which is first set to
  // root/subdirectory/config/<name>.cfg if it has none.
  virtual bool InitDefault();
  // Reads the log settings from `config_file` (the paths given are the
  // defaults of the "Path" entries) and opens the logs. With `read_level`
  // the DEBUG range is read too ("Range", else "Level" n as "1-n"); without
  // it the present range stays. A size limit or number of files a log
  // already has is kept ("Size" is re-read at each rotation anyway, "Files"
  // only here). True when the program log and, while the range is not
  // empty, the debug log are open; the object then becomes the process
  // default log.
  virtual bool Init(const BPath& config_file, const BPath& program_log_path,
                    const BPath& debug_log_path, bool read_level);

  // Write a finished message; no formatting, no level test.
  virtual void Fatal(const BWString& message, const BWString& label, const BWString& code,
                     int32_t channel);
  virtual void Major(const BWString& message, const BWString& label, const BWString& code,
                     int32_t channel);
  virtual void Minor(const BWString& message, const BWString& label, const BWString& code,
                     int32_t channel);
  virtual void Info(const BWString& message, const BWString& label, const BWString& code,
                    int32_t channel);
  virtual void Debug(const BWString& message, int32_t level, const BWString& label,
                     int32_t channel);
  virtual void Trace(const BWString& message, const BWString& label, int32_t channel);

  // Replaces the enabled DEBUG levels (syntax in level_range.h). Once
  // initialised, opens the debug log when the range is not empty and closes
  // it otherwise.
  void SetRange(const BWString& range_text);
  BWString GetRangeText() const;

  // True when `level` lies in one of the configured pairs.
  bool IsEnabled(int32_t level) const {
    if (static_cast<uint32_t>(level) < 64) {
      return (low_levels_.load(std::memory_order_relaxed) >> level) & 1;
    }
    return level > 63 && IsEnabledAbove63(level);
  }
  // True when the range has at least one pair: the debug log is on.
  bool IsDebugOn() const { return debug_on_.load(std::memory_order_relaxed); }

  static void SetDefault(BLog* log);
  // The process default log, or a built-in uninitialised BLog while none is
  // set. Never null.
  static BLog* GetDefault();

  // The process-wide subdirectory and root used by InitDefault.
  static void SetLogSubdirectory(const BWString& subdirectory);
  static BWString GetLogSubdirectory();
  static BPath RootDirectory();

  // Formats a message as the writers do: the formatting-failure text when
  // the format and arguments do not match.
  template <typename Char, typename... Args>
  BWString FormatLogMessage(const Char* format, const Args&... args) const {
    try {
      return Format(format, args...);
    } catch (...) {  // FormatError, or no memory: the log never throws
      return format_failure_text_;
    }
  }

  // Formatting writers.
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Fatal(const Label& label, const Code& code, const char* format, const Args&... args) {
    Fatal(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Fatal(const Label& label, const Code& code, const char16_t* format, const Args&... args) {
    Fatal(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Fatal(int32_t channel, const Label& label, const Code& code, const char* format,
             const Args&... args) {
    Fatal(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Fatal(int32_t channel, const Label& label, const Code& code, const char16_t* format,
             const Args&... args) {
    Fatal(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }

  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Major(const Label& label, const Code& code, const char* format, const Args&... args) {
    Major(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Major(const Label& label, const Code& code, const char16_t* format, const Args&... args) {
    Major(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Major(int32_t channel, const Label& label, const Code& code, const char* format,
             const Args&... args) {
    Major(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Major(int32_t channel, const Label& label, const Code& code, const char16_t* format,
             const Args&... args) {
    Major(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }

  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Minor(const Label& label, const Code& code, const char* format, const Args&... args) {
    Minor(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Minor(const Label& label, const Code& code, const char16_t* format, const Args&... args) {
    Minor(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Minor(int32_t channel, const Label& label, const Code& code, const char* format,
             const Args&... args) {
    Minor(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Minor(int32_t channel, const Label& label, const Code& code, const char16_t* format,
             const Args&... args) {
    Minor(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }

  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Info(const Label& label, const Code& code, const char* format, const Args&... args) {
    Info(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Info(const Label& label, const Code& code, const char16_t* format, const Args&... args) {
    Info(FormatLogMessage(format, args...), BWString(label), BWString(code), kNoChannel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Info(int32_t channel, const Label& label, const Code& code, const char* format,
            const Args&... args) {
    Info(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }
  template <typename Label, typename Code, typename... Args, typename = EnableIfTexts<Label, Code>>
  void Info(int32_t channel, const Label& label, const Code& code, const char16_t* format,
            const Args&... args) {
    Info(FormatLogMessage(format, args...), BWString(label), BWString(code), channel);
  }

  // The label is converted only after the level test, so a disabled level
  // costs no allocation either.
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Debug(int32_t level, const Label& label, const char* format, const Args&... args) {
    if (!IsEnabled(level)) return;
    Debug(FormatLogMessage(format, args...), level, BWString(label), kNoChannel);
  }
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Debug(int32_t level, const Label& label, const char16_t* format, const Args&... args) {
    if (!IsEnabled(level)) return;
    Debug(FormatLogMessage(format, args...), level, BWString(label), kNoChannel);
  }
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Debug(int32_t channel, int32_t level, const Label& label, const char* format,
             const Args&... args) {
    if (!IsEnabled(level)) return;
    Debug(FormatLogMessage(format, args...), level, BWString(label), channel);
  }
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Debug(int32_t channel, int32_t level, const Label& label, const char16_t* format,
             const Args&... args) {
    if (!IsEnabled(level)) return;
    Debug(FormatLogMessage(format, args...), level, BWString(label), channel);
  }

  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Trace(const Label& label, const char* format, const Args&... args) {
    Trace(FormatLogMessage(format, args...), BWString(label), kNoChannel);
  }
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Trace(const Label& label, const char16_t* format, const Args&... args) {
    Trace(FormatLogMessage(format, args...), BWString(label), kNoChannel);
  }
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Trace(int32_t channel, const Label& label, const char* format, const Args&... args) {
    Trace(FormatLogMessage(format, args...), BWString(label), channel);
  }
  template <typename Label, typename... Args, typename = EnableIfTexts<Label>>
  void Trace(int32_t channel, const Label& label, const char16_t* format, const Args&... args) {
    Trace(FormatLogMessage(format, args...), BWString(label), channel);
  }

 private:
  bool IsEnabledAbove63(int32_t level) const;
  // One line at an event level (FATAL, MAJOR, MINOR, INFO).
  void WriteEvent(const BWString& level_name, const BWString& message, const BWString& label,
                  const BWString& code, int32_t channel, bool to_stderr);
  // One line of the debug log and the debugger output only (DEBUG, TRACE).
  void WriteDebugOnly(const BWString& level_name, const BWString& message, const BWString& label,
                      int32_t channel);
  // The start of both line forms: time stamp, channel field, padded level
  // name and its blank.
  BWString LinePrefix(const BWString& level_name, int32_t channel) const;
  // Hands a line to one of the files, first re-reading its "Size" entry
  // when it is full.
  void WriteToFile(BLogFile& file, const BWString& section, const BWString& size_key,
                   const BWString& line);
  // Configures one file from its section; keeps a limit or count it has.
  void ConfigureFile(BLogFile& file, const BPath& config_file, const BWString& section,
                     const BWString& path_key, const BWString& size_key, const BWString& files_key,
                     const BPath& default_path);

  const BWString program_section_{u"Program Log"};
  const BWString program_path_key_{u"Path"};
  const BWString program_size_key_{u"Size"};
  const BWString program_files_key_{u"Files"};
  const BWString debug_section_{u"Debug Log"};
  const BWString debug_path_key_{u"Path"};
  const BWString debug_size_key_{u"Size"};
  const BWString debug_level_key_{u"Level"};
  const BWString debug_range_key_{u"Range"};
  const BWString debug_files_key_{u"Files"};
  const BWString fatal_name_{u"FATAL"};
  const BWString major_name_{u"MAJOR"};
  const BWString minor_name_{u"MINOR"};
  const BWString info_name_{u"INFO"};
  const BWString debug_name_{u"DEBUG"};
  const BWString trace_name_{u"TRACE"};
  const BWString format_failure_text_{
      u"Error in printing Log Message. Please check your Log statement.\n"};
  static constexpr int16_t kLevelNameWidth = 6;
  static constexpr int16_t kChannelDigits = 3;
  static constexpr int16_t kLabelWidth = 5;

  // Guards the fields below (except the files, which lock themselves) and
  // the stderr output.
  mutable std::recursive_mutex mutex_;
  std::atomic<bool> initialised_{false};
  BWString name_;
  BLevelRange range_;
  BPath config_file_;
  BPath default_program_log_path_;
  BPath default_debug_log_path_;
  BLogFile program_log_;
  BLogFile debug_log_;

  // Summary of range_ for the lock-free level test, written under mutex_.
  std::atomic<uint64_t> low_levels_{0};
  std::atomic<bool> has_levels_above_63_{false};
  std::atomic<bool> debug_on_{false};
};

}  // namespace BvkStd

#endif  // PQTAL_COMMON_LOG_LOG_H_
