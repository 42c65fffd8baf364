// EventSink: where the application events of the process go.
//
// This platform's application event log is syslog (the journal shows it):
// each event is one message at the priority of its entry type (error
// LOG_ERR, warning LOG_WARNING, information LOG_INFO), facility LOG_DAEMON,
// with the event source as the syslog identifier and the event text as the
// message.
//
// The environment variable PQTAL_EVENT_SINK selects the sink when an event
// source is opened:
//   unset, empty or "syslog"   syslog
//   "file:<path>"              one record per event appended to <path>
// Anything else names no sink: opening fails, which the event log reports
// like an unavailable event log. Tests use the file sink to read back the
// events they caused.
//
// File record, one line, fields separated by a tab:
//   <entry type>\t<event id, 0x%08X>\t<category>\t<source>\t<text>\n
// The text is UTF-8 with '\\', '\n', '\r' and '\t' written as "\\\\",
// "\\n", "\\r" and "\\t", so one record stays one line. Each record reaches
// the file in one write() in append mode, so records of several threads or
// processes do not interleave.
//
// A source is opened for one event and closed after it, like the event log
// handle it stands for. Thread-safe: each thread opens its own source.

#ifndef PQTAL_SERVER_HOST_SERVICE_EVENT_SINK_H_
#define PQTAL_SERVER_HOST_SERVICE_EVENT_SINK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "common/string/bwstring.h"

namespace BvkStd {

// Entry types of the application event log.
enum class EventEntryType : uint16_t {
  kError = 1,
  kWarning = 2,
  kInformation = 4,
};

inline constexpr const char kEventSinkVariable[] = "PQTAL_EVENT_SINK";

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Reports one event; true when it was handed over completely.
  virtual bool Report(EventEntryType type, uint16_t category, uint32_t event_id,
                      const BWString& text) = 0;
};

// Opens the sink that PQTAL_EVENT_SINK selects for `source_name`; null
// when it names no sink or the sink cannot be opened.
std::unique_ptr<EventSource> OpenEventSource(const BWString& source_name);

// The file record of one event, with its line end (format above).
std::string EventFileRecord(EventEntryType type, uint16_t category, uint32_t event_id,
                            const BWString& source_name, const BWString& text);

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_EVENT_SINK_H_
