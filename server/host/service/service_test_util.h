// Test support for the event log and the service framework: a scratch
// directory holding the registry store, the event sink file, the unit
// directory and the log files, selected through the environment while the
// fixture lives.

#ifndef PQTAL_SERVER_HOST_SERVICE_SERVICE_TEST_UTIL_H_
#define PQTAL_SERVER_HOST_SERVICE_SERVICE_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "testing/log_test_util.h"
#include "server/host/service/bnt_event_log.h"

namespace BvkStd::testing {

// One record of the file event sink.
struct EventRecord {
  uint32_t type = 0;
  std::string id;  // "0x40000002"
  uint32_t category = 0;
  std::string source;
  std::string text;  // as escaped in the file: a line end reads "\n"
};

// Points PQTAL_REGISTRY_DIR, PQTAL_EVENT_SINK and PQTAL_SYSTEMD_UNIT_DIR
// into a scratch directory and restores them afterwards.
class ServiceSandbox {
 public:
  ServiceSandbox();
  ~ServiceSandbox();
  ServiceSandbox(const ServiceSandbox&) = delete;
  ServiceSandbox& operator=(const ServiceSandbox&) = delete;

  std::string Path(const std::string& name) const { return dir_ / name; }
  std::string events_path() const { return Path("events"); }
  std::string unit_dir() const { return Path("units"); }
  std::string registry_dir() const { return Path("registry"); }
  // Configured paths; the rings' first files are PQTalSvr0001.log and
  // PQTalSvr0001.dbg.
  std::string program_log_path() const { return Path("log/PQTalSvr.log"); }
  std::string debug_log_path() const { return Path("log/PQTalSvr.dbg"); }
  std::string DebugLogText() const { return ReadFile(Path("log/PQTalSvr0001.dbg")); }
  std::string config_path() const { return Path("config/PQTalSvr.cfg"); }

  // Inits `log` on the sandbox's files with DEBUG level 1 on.
  bool InitLog(BNTEventLog& log, const std::string& source = "PQTalSvr");

  std::vector<EventRecord> Events() const;
  // Program log lines without their time stamps.
  std::vector<std::string> ProgramLogLines() const;

 private:
  ScratchDir dir_;
  std::vector<std::pair<std::string, std::string>> saved_;  // name, old value
  std::vector<std::string> unset_;
};

}  // namespace BvkStd::testing

#endif  // PQTAL_SERVER_HOST_SERVICE_SERVICE_TEST_UTIL_H_
