#include "common/log/log.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "common/config/config_file.h"
#include "common/config/config_trace.h"
#include "common/string/code_page.h"
#include "platform/debug_output.h"
#include "platform/thread_annotations.h"

namespace BvkStd {
namespace {

std::atomic<BLog*> g_default_log{nullptr};

// The stand-in for an unset default log. Never destroyed, so code that logs
// while static objects are torn down still finds it.
BLog& UninitialisedLog() {
  alignas(BLog) static unsigned char storage[sizeof(BLog)];
  static BLog* const log = new (storage) BLog();
  return *log;
}

// The subdirectory of the log root that log files go to, set by the host.
struct SubdirectoryState {
  pqtal::Mutex mutex;
  BWString subdirectory PQTAL_GUARDED_BY(mutex);
};

SubdirectoryState& Subdirectory() {
  static SubdirectoryState* const state = new SubdirectoryState();  // never destroyed
  return *state;
}

// The configuration reader's traces go to whatever log is the default at
// the time of the trace.
bool ConfigTraceIsEnabled(int level) { return BLog::GetDefault()->IsEnabled(level); }

void ConfigTraceWrite(int level, const BWString& label, const BWString& message) {
  BLog::GetDefault()->Debug(message, level, label, BLog::kNoChannel);
}

const ConfigTraceHook kConfigTraceHook{&ConfigTraceIsEnabled, &ConfigTraceWrite};

// Appends `field` and then blanks until the field is `width` long.
void AppendPadded(BWString& line, const BWString& field, int width) {
  line += field;
  if (field.size() < static_cast<size_t>(width)) line.append(width - field.size(), u' ');
}

// Appends the local time of now, "%X %m/%d/%Y". The text changes once a
// second, so each thread keeps the last one it formatted.
void AppendTimeStamp(BWString& line) {
  thread_local std::time_t formatted_second = -1;
  thread_local std::u16string formatted;
  const std::time_t now = std::time(nullptr);
  if (now != formatted_second) {
    std::tm local;
    char text[32];
    if (localtime_r(&now, &local) == nullptr ||
        std::strftime(text, sizeof(text), "%X %m/%d/%Y", &local) == 0) {
      text[0] = '\0';
    }
    formatted = AnsiToWide(text);
    formatted_second = now;
  }
  line += formatted;
}

void ToDebugOutput(const BWString& line) {
  if (pqtal::platform::DebugOutputEnabled()) {
    pqtal::platform::OutputDebugText(WideToAnsi(line));
  }
}

}  // namespace

BLog::BLog() = default;

BLog::~BLog() {
  BLog* self = this;
  g_default_log.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  program_log_.Close();
  debug_log_.Close();
}

bool BLog::InitByName(const BWString& name, const BWString& subdirectory) {
  SetLogSubdirectory(subdirectory);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    name_ = name;
  }
  return InitDefault();
}

bool BLog::InitDefault() {
  BWString name;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    name = name_;
  }
  BPath base = RootDirectory();
  const BWString subdirectory = GetLogSubdirectory();
  if (!subdirectory.empty()) base.Join(subdirectory);

  auto below_base = [&](const char16_t* directory, const char16_t* extension) {
    BPath path = base;
    path.Join(BWString(directory));
    BWString file_name = name;
    file_name += extension;
    path.Join(file_name);
    return path;
  };
  if (GetDefaultConfigFile().empty()) SetDefaultConfigFile(below_base(u"config", u".cfg"));
  return Init(GetDefaultConfigFile(), below_base(u"log", u".log"), below_base(u"log", u".dbg"),
              true);
}

bool BLog::Init(const BPath& config_file, const BPath& program_log_path,
                const BPath& debug_log_path, bool read_level) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    config_file_ = config_file;
    default_program_log_path_ = program_log_path;
    default_debug_log_path_ = debug_log_path;
    // Re-initialising: until this Init succeeds, SetRange must not reopen
    // the debug log at its old place.
    initialised_ = false;
  }
  program_log_.Close();
  debug_log_.Close();

  // The configuration reads below may trace through the default log, which
  // writes to files, so the BLog lock is not held across them.
  ConfigureFile(program_log_, config_file, program_section_, program_path_key_, program_size_key_,
                program_files_key_, program_log_path);
  if (!program_log_.Open()) return false;

  if (read_level) {
    BWString range;
    GetConfigString(range, config_file, debug_section_, debug_range_key_, BWString(), true);
    if (range.empty()) {
      const int32_t level = GetConfigInt(config_file, debug_section_, debug_level_key_, 0, true);
      if (level > 0) range = Format(u"1-%d", level);
    }
    SetRange(range);
  }

  ConfigureFile(debug_log_, config_file, debug_section_, debug_path_key_, debug_size_key_,
                debug_files_key_, debug_log_path);
  if (IsDebugOn() && !debug_log_.Open()) return false;

  SetDefault(this);
  initialised_ = true;
  return true;
}

void BLog::ConfigureFile(BLogFile& file, const BPath& config_file, const BWString& section,
                         const BWString& path_key, const BWString& size_key,
                         const BWString& files_key, const BPath& default_path) {
  BWString path;
  GetConfigString(path, config_file, section, path_key, default_path.Text(), true);
  int32_t size_limit = file.GetSizeLimit();
  if (size_limit < 0) {
    size_limit = GetConfigInt(config_file, section, size_key, kDefaultSizeLimit, true);
  }
  int32_t file_count = file.GetFileCount();
  if (file_count < 0) {
    file_count = GetConfigInt(config_file, section, files_key, kDefaultFileCount, true);
  }
  file.Configure(BPath(path), size_limit, file_count);
}

void BLog::Fatal(const BWString& message, const BWString& label, const BWString& code,
                 int32_t channel) {
  WriteEvent(fatal_name_, message, label, code, channel, /*to_stderr=*/true);
}

void BLog::Major(const BWString& message, const BWString& label, const BWString& code,
                 int32_t channel) {
  WriteEvent(major_name_, message, label, code, channel, /*to_stderr=*/false);
}

void BLog::Minor(const BWString& message, const BWString& label, const BWString& code,
                 int32_t channel) {
  WriteEvent(minor_name_, message, label, code, channel, /*to_stderr=*/false);
}

void BLog::Info(const BWString& message, const BWString& label, const BWString& code,
                int32_t channel) {
  WriteEvent(info_name_, message, label, code, channel, /*to_stderr=*/false);
}

void BLog::Debug(const BWString& message, int32_t level, const BWString& label, int32_t channel) {
  WriteDebugOnly(Format(u"%s%d", debug_name_, level), message, label, channel);
}

void BLog::Trace(const BWString& message, const BWString& label, int32_t channel) {
  WriteDebugOnly(trace_name_, message, label, channel);
}

BWString BLog::LinePrefix(const BWString& level_name, int32_t channel) const {
  BWString prefix;
  AppendTimeStamp(prefix);
  if (channel >= 0) {
    prefix += Format(u" CH%.*d ", static_cast<int>(kChannelDigits), channel);
  } else {
    prefix += u' ';
  }
  AppendPadded(prefix, level_name, kLevelNameWidth);
  prefix += u' ';
  return prefix;
}

void BLog::WriteEvent(const BWString& level_name, const BWString& message, const BWString& label,
                      const BWString& code, int32_t channel, bool to_stderr) {
  BWString program_line = LinePrefix(level_name, channel);
  if (!label.empty()) {
    AppendPadded(program_line, label, kLabelWidth);
    program_line += u' ';
  }
  BWString debug_line = program_line;
  program_line += message;
  debug_line += code;
  debug_line += u' ';
  debug_line += message;

  if (to_stderr) {
    const std::string narrow = WideToAnsi(program_line);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::fputs(narrow.c_str(), stderr);
    std::fflush(stderr);
  }
  WriteToFile(program_log_, program_section_, program_size_key_, program_line);
  if (IsDebugOn()) WriteToFile(debug_log_, debug_section_, debug_size_key_, debug_line);
  ToDebugOutput(debug_line);
}

void BLog::WriteDebugOnly(const BWString& level_name, const BWString& message,
                          const BWString& label, int32_t channel) {
  // The label stands in the code position; the label field stays empty.
  BWString line = LinePrefix(level_name, channel);
  line += label;
  line += u' ';
  line += message;
  if (IsDebugOn()) WriteToFile(debug_log_, debug_section_, debug_size_key_, line);
  ToDebugOutput(line);
}

void BLog::WriteToFile(BLogFile& file, const BWString& section, const BWString& size_key,
                       const BWString& line) {
  if (file.IsFull()) {
    // The next write rotates; let a changed "Size" take effect with it.
    int32_t size_limit;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      size_limit = GetConfigInt(config_file_, section, size_key, kDefaultSizeLimit, false);
    }
    file.SetSizeLimit(size_limit);
  }
  file.Write(line);
}

void BLog::SetRange(const BWString& range_text) {
  bool debug_on;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    range_.Set(range_text);
    low_levels_.store(range_.LowLevelMask(), std::memory_order_relaxed);
    has_levels_above_63_.store(range_.EnablesLevelsAbove63(), std::memory_order_relaxed);
    debug_on = !range_.empty();
    debug_on_.store(debug_on, std::memory_order_relaxed);
  }
  if (!initialised_) return;
  if (debug_on) {
    debug_log_.Open();
  } else {
    debug_log_.Close();
  }
}

BWString BLog::GetRangeText() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return range_.Text();
}

bool BLog::IsEnabledAbove63(int32_t level) const {
  if (!has_levels_above_63_.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return range_.IsEnabled(level);
}

void BLog::SetDefault(BLog* log) {
  SetConfigTraceHook(&kConfigTraceHook);
  g_default_log.store(log, std::memory_order_release);
}

BLog* BLog::GetDefault() {
  BLog* log = g_default_log.load(std::memory_order_acquire);
  return log != nullptr ? log : &UninitialisedLog();
}

void BLog::SetLogSubdirectory(const BWString& subdirectory) {
  SubdirectoryState& state = Subdirectory();
  pqtal::MutexLock lock(state.mutex);
  state.subdirectory = subdirectory;
}

BWString BLog::GetLogSubdirectory() {
  SubdirectoryState& state = Subdirectory();
  pqtal::MutexLock lock(state.mutex);
  return state.subdirectory;
}

BPath BLog::RootDirectory() { return BPath(u".."); }

}  // namespace BvkStd
