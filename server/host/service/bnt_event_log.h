// BNTEventLog: the server's one log object. A BLog that also reports its
// events to the application event log (event_sink.h: syslog, or a file
// selected by PQTAL_EVENT_SINK).
//
// Events are the FATAL, MAJOR and INFO lines. Whatever writes them, through
// this class or through a BLog pointer to it, uses BLog's writers:
//
//   log->Info(u"BNTServiceCommon::Handler", u"BV3010", u"Service Stopped\n");
//   log->Major(label, code, format, args...)    log->Fatal(...)
//
// Each event becomes:
//   - one event log entry whose text is "<code> <message>":
//       Info   information (4)  id 0x40000002
//       Major  error (1)        id 0x80000004
//       Fatal  error (1)        id 0xC0000005
//     all with category 0 and one insertion string;
//   - when that entry cannot be written, the line "NT Event Log message
//     failed\n" at the event's level, labelled with the code, with
//     "BNTEventLog::Info", "BNTEventLog::Major" or "BNTEventLog:Fatal" as
//     its code field;
//   - in every case the message at the event's level, labelled with the
//     code, with the caller's label as its code field, so that the program
//     log shows the code before each event's text.
// MINOR lines go to the log files only, in the same shape: labelled with
// the code, the caller's label as the code field.
//
// The Windows executable carries a message table whose entries print the
// single insertion string unchanged; nothing on this platform reads such a
// resource, so the identifiers above are kept here as constants and the
// complete text travels in each entry.
//
// Registration: RegisterSource writes, under the local machine's key
// SYSTEM\CurrentControlSet\Services\EventLog\Application\<source>,
// "EventMessageFile" (REG_EXPAND_SZ) and "TypesSupported" (REG_DWORD 7),
// and for a non-zero category count also "CategoryCount" (REG_DWORD) and
// "CategoryMessageFile" (REG_EXPAND_SZ). Every value is attempted even
// after a failure. Init registers at every start; a failing registration
// fails Init.
//
// Thread-safety: the event writers may be called from any thread; each
// opens its own event source. Init and RegisterSource belong to start-up.

#ifndef PQTAL_SERVER_HOST_SERVICE_BNT_EVENT_LOG_H_
#define PQTAL_SERVER_HOST_SERVICE_BNT_EVENT_LOG_H_

#include <cstdint>

#include "common/log/log.h"
#include "common/string/bpath.h"
#include "common/string/bwstring.h"
#include "platform/thread_annotations.h"
#include "server/host/service/event_sink.h"

namespace BvkStd {

// Message identifiers of the three kinds of events.
inline constexpr uint32_t kInfoEventId = 0x40000002;
inline constexpr uint32_t kMajorEventId = 0x80000004;
inline constexpr uint32_t kFatalEventId = 0xC0000005;

class BNTEventLog : public BLog {
 public:
  using BLog::Fatal;
  using BLog::Info;
  using BLog::Init;
  using BLog::Major;
  using BLog::Minor;

  BNTEventLog();
  ~BNTEventLog() override;

  // BLog::Init with the configuration file, the two log paths and
  // `read_level`, then RegisterSource. A failure of either is written to
  // the debugger output (and to stderr, so that a person who started the
  // program sees why it ends) and gives false.
  bool Init(const BPath& config_file, const BPath& program_log_path,
            const BPath& debug_log_path, const BWString& source_name,
            const BPath& message_file, uint32_t category_count, bool read_level);

  // Remembers the source name and writes its registration (see above).
  // True when every value was written.
  bool RegisterSource(const BWString& source_name, const BPath& message_file,
                      uint32_t category_count);

  // Reports one entry to the event source `source_name()`, opened for this
  // entry alone. `string_count` is always 1 here. False when the source
  // cannot be opened or the entry is not written.
  bool WriteEvent(EventEntryType type, uint16_t category, uint32_t event_id,
                  uint16_t string_count, const BWString& text);

  BWString source_name() const;

  // The event writers; BLog's formatting writers lead here.
  void Fatal(const BWString& message, const BWString& label, const BWString& code,
             int32_t channel) override;
  void Major(const BWString& message, const BWString& label, const BWString& code,
             int32_t channel) override;
  void Info(const BWString& message, const BWString& label, const BWString& code,
            int32_t channel) override;
  void Minor(const BWString& message, const BWString& label, const BWString& code,
             int32_t channel) override;

 private:
  enum class EventLevel { kFatal, kMajor, kInfo };

  void ReportEvent(EventLevel level, const BWString& message, const BWString& label,
                   const BWString& code, int32_t channel);
  // A line at `level` in the log files, never an event of its own.
  void WriteLogLine(EventLevel level, const BWString& message, const BWString& label,
                    const BWString& code, int32_t channel);

  mutable pqtal::Mutex source_mutex_;
  BWString source_name_ PQTAL_GUARDED_BY(source_mutex_);
};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_BNT_EVENT_LOG_H_
