#include "server/host/service/service_test_util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "platform/registry/registry.h"

namespace BvkStd::testing {
namespace {

void SetVariable(const char* name, const std::string& value,
                 std::vector<std::pair<std::string, std::string>>& saved,
                 std::vector<std::string>& unset) {
  if (const char* old = std::getenv(name)) {
    saved.emplace_back(name, old);
  } else {
    unset.emplace_back(name);
  }
  setenv(name, value.c_str(), 1);
}

}  // namespace

ServiceSandbox::ServiceSandbox() {
  for (const char* sub : {"registry", "units", "log", "config"}) mkdir(Path(sub).c_str(), 0700);
  SetVariable("PQTAL_REGISTRY_DIR", registry_dir(), saved_, unset_);
  SetVariable("PQTAL_EVENT_SINK", "file:" + events_path(), saved_, unset_);
  SetVariable("PQTAL_SYSTEMD_UNIT_DIR", unit_dir(), saved_, unset_);
  RegResetCacheForTesting();
}

ServiceSandbox::~ServiceSandbox() {
  for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  for (const auto& name : unset_) unsetenv(name.c_str());
  RegResetCacheForTesting();
}

bool ServiceSandbox::InitLog(BNTEventLog& log, const std::string& source) {
  WriteFile(config_path(), "[Debug Log]\nRange=1-1\n");
  return log.Init(BPath(config_path()), BPath(program_log_path()), BPath(debug_log_path()),
                  BWString(source), BPath(std::string("/opt/pqtal/bin/PQTalSvr")), 0, true);
}

std::vector<EventRecord> ServiceSandbox::Events() const {
  std::vector<EventRecord> records;
  std::istringstream in(ReadFile(events_path()));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    EventRecord record;
    std::string type, category;
    std::getline(fields, type, '\t');
    std::getline(fields, record.id, '\t');
    std::getline(fields, category, '\t');
    std::getline(fields, record.source, '\t');
    std::getline(fields, record.text);
    record.type = static_cast<uint32_t>(std::stoul(type));
    record.category = static_cast<uint32_t>(std::stoul(category));
    records.push_back(record);
  }
  return records;
}

std::vector<std::string> ServiceSandbox::ProgramLogLines() const {
  return WithoutTimeStamps(ReadFile(Path("log/PQTalSvr0001.log")));
}

}  // namespace BvkStd::testing
