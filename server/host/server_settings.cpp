#include "server/host/server_settings.h"

#include <utility>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/registry/reg_key.h"
#include "platform/debug_output.h"
#include "platform/file.h"
#include "server/core/event_codes.h"
#include "server/host/client_access.h"
#include "server/persistence/queue/queue_db.h"

using BvkStd::BLog;
using BvkStd::BPath;
using BvkStd::BRegKey;
using BvkStd::BWString;

namespace {

constexpr char16_t kMainLabel[] = u"main";

BPath below(const BWString& installDirectory, const char16_t* folder, const char16_t* name) {
  BPath path(installDirectory);
  path.Join(BWString(folder));
  path.Join(BWString(name));
  return path;
}

}  // namespace

ServerPaths serverPaths(const BWString& installDirectory) {
  ServerPaths paths;
  paths.configFile = below(installDirectory, u"config", u"PQTalSvr.cfg");
  paths.programLog = below(installDirectory, u"log", u"PQTalSvr.log");
  paths.debugLog = below(installDirectory, u"log", u"PQTalSvr.dbg");
  paths.messageFile = below(installDirectory, u"bin", u"PQTalSvr");
  paths.passwordFile = below(installDirectory, u"config", u"database.default").Narrow();
  paths.referenceFile = below(installDirectory, u"run", u"PQTalSvr.ior").Narrow();
  paths.spoolFile = below(installDirectory, u"data", u"PQTalSvr.spool").Narrow();
  paths.journalDirectory = below(installDirectory, u"data", u"journal").Narrow();
  return paths;
}

void reportEarlyFailure(const char* text) {
  pqtal::platform::OutputDebugText(text);
  std::fputs(text, stderr);
}

bool readConfigSettings(ServerGlobals& globals) {
  BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kConfigKeyPath, KEY_READ) != 0) {
    reportEarlyFailure("TALVEN Server: Error in opening registry for config\n");
    return false;
  }
  BWString installDirectory;
  if (key.QueryString(u"Install directory", installDirectory) != 0) {
    reportEarlyFailure("TALVEN Server: Error in reading registry values for Install Directory.\n");
    return false;
  }
  BWString productName;
  if (key.QueryString(u"Product Name", productName) != 0) {
    // Not a failure: the debugger output only.
    pqtal::platform::OutputDebugText(
        "TALVEN Server: Error in reading registry values for Product Name. Using Brenvik "
        "default.\n");
    productName.clear();
  }
  globals.installDirectory = installDirectory;
  globals.productName = productName.empty() ? BWString(kDefaultProductName) : productName;
  globals.configFilePath = serverPaths(installDirectory).configFile.Text();
  return true;
}

bool readSetupSettings(ServerGlobals& globals, BLog& log) {
  BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kSetupKeyPath, KEY_READ) != 0) {
    reportEarlyFailure("TALVEN Server: Error in opening registry for setup\n");
    return false;
  }
  const BWString setup(kSetupKeyPath);

  if (key.QueryString(u"IOR Hostname", globals.iorHostname) != 0) {
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kIorHostnameMissing, setup);
    return false;
  }

  uint32_t number = 0;
  if (key.QueryDWORD(u"OmniOrbUsePort", number) == 0) {
    globals.orbPort = number;
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kOrbPortSetting, setup,
                       static_cast<int32_t>(number));
  } else {
    globals.orbPort = kDefaultOrbPort;
  }

  RecordingSettings recording = globals.recordingSettings();
  if (key.QueryString(u"Audio Directory", recording.audioDirectory) == 0) {
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kAudioDirectorySetting, setup);
  } else {
    recording.audioDirectory.clear();
  }

  if (key.QueryString(u"Database User", globals.databaseUser) == 0) {
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kDatabaseUserSetting, setup,
                       globals.databaseUser);
  } else {
    globals.databaseUser = kDefaultDatabaseUser;
  }

  if (key.QueryString(u"Database Password", globals.databasePassword) == 0) {
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kDatabasePasswordSetting, setup);
  } else {
    globals.databasePassword =
        readDefaultDatabasePassword(serverPaths(globals.installDirectory).passwordFile, log);
  }

  if (key.QueryDWORD(u"Maximum Concurrent Recordings", number) == 0) {
    recording.maxConcurrentRecordings = static_cast<int32_t>(number);
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kMaxRecordingsSetting, setup,
                       recording.maxConcurrentRecordings);
  }
  if (key.QueryDWORD(u"Maximum Recording Harddrive Space Limit", number) == 0) {
    recording.diskSpaceLimitMB = static_cast<int32_t>(number);
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kDiskSpaceLimitSetting, setup,
                       recording.diskSpaceLimitMB);
  }
  globals.setRecordingSettings(std::move(recording));

  if (!readClientAccessSettings(key, setup, globals.orbPort, globals.clientAccess, log)) {
    return false;
  }
  reportClientAccessSettings(globals.clientAccess, globals.orbPort, log);
  return true;
}

bool parseJournalSyncPolicy(const std::string& text, JournalSyncPolicy* policy,
                            std::chrono::milliseconds* interval) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::istringstream words(lower);
  std::string first, second, third, extra;
  words >> first >> second >> third >> extra;
  if (!extra.empty()) return false;
  if (first == "off" && second.empty()) {
    *policy = JournalSyncPolicy::kOff;
    return true;
  }
  if (first != "every") return false;
  if (second == "request" && third.empty()) {
    *policy = JournalSyncPolicy::kEveryRequest;
    return true;
  }
  if (third != "ms" || second.empty() || second.size() > 7) return false;
  uint32_t milliseconds = 0;
  for (char c : second) {
    if (c < '0' || c > '9') return false;
    milliseconds = milliseconds * 10 + static_cast<uint32_t>(c - '0');
  }
  if (milliseconds == 0 || milliseconds > 3600000) return false;
  *policy = JournalSyncPolicy::kInterval;
  *interval = std::chrono::milliseconds(milliseconds);
  return true;
}

JournalSettings readJournalSettings(const ServerPaths& paths, BLog& log) {
  JournalSettings settings;
  settings.directory = paths.journalDirectory;
  BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kSetupKeyPath, KEY_READ) != 0) return settings;
  BWString text;
  if (key.QueryString(u"Journal Sync Policy", text) == 0) {
    const std::string narrow = text.empty() ? std::string() : text.ToUTF8();
    if (!parseJournalSyncPolicy(narrow, &settings.policy, &settings.interval)) {
      log.Debug(1, kMainLabel,
                u"Journal Sync Policy <%s> is not \"every request\", \"every N ms\" or \"off\"; "
                u"syncing every request.\n",
                text);
      settings.policy = JournalSyncPolicy::kEveryRequest;
    }
  }
  uint32_t megabytes = 0;
  if (key.QueryDWORD(u"Journal Disk Limit MB", megabytes) == 0) {
    if (megabytes > 0) {
      settings.disk_limit = static_cast<uint64_t>(megabytes) << 20;
    } else {
      log.Debug(1, kMainLabel, u"Journal Disk Limit MB 0 is ignored; the limit is %I64u bytes.\n",
                settings.disk_limit);
    }
  }
  return settings;
}

size_t readJournalMemoryLimit(BLog& log) {
  size_t limit = CQueueDB::kDefaultMemoryLimit;
  BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kSetupKeyPath, KEY_READ) != 0) return limit;
  uint32_t megabytes = 0;
  if (key.QueryDWORD(u"Journal Memory Limit MB", megabytes) == 0) {
    if (megabytes > 0) {
      limit = static_cast<size_t>(megabytes) << 20;
    } else {
      log.Debug(1, kMainLabel, u"Journal Memory Limit MB 0 is ignored; the limit is %I64u bytes.\n",
                static_cast<uint64_t>(limit));
    }
  }
  return limit;
}

BWString readDefaultDatabasePassword(const std::string& path, BLog& log) {
  pqtal::platform::FileStatus info;
  if (!pqtal::platform::GetFileStatus(path, &info)) {
    log.Debug(1, kMainLabel, u"No default database password file %S\n", path);
    return BWString();
  }
  if ((info.mode & 0006) != 0) {  // readable or writable by others
    pqtal::ReportEvent(log, kMainLabel, pqtal::events::kPasswordFileOpenToAll, path,
                       static_cast<int>(info.mode & 0777));
    return BWString();
  }
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) {
    if (!file.eof()) {
      pqtal::ReportEvent(log, kMainLabel, pqtal::events::kPasswordFileUnreadable, path);
    }
    return BWString();
  }
  // Base64 text has no blanks: whatever trails it is a line end or padding
  // of the editor.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  return BWString(line);
}

std::chrono::milliseconds pauseFromEnvironment(const char* variable,
                                               std::chrono::milliseconds fallback) {
  const char* text = std::getenv(variable);
  if (text != nullptr) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value > 0) return std::chrono::milliseconds(value);
  }
  return fallback;
}
