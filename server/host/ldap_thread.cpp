#include "server/host/ldap_thread.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/registry/reg_key.h"
#include "common/string/format.h"
#include "platform/debug_output.h"
#include "server/core/directory_reader.h"
#include "server/core/event_codes.h"
#include "server/core/server_globals.h"
#include "server/host/dir_access.h"
#include "server/host/server_settings.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/recording_client_loader.h"

using BvkStd::BLog;
using BvkStd::BRegKey;
using BvkStd::BWString;

namespace {

constexpr char16_t kLabel[] = u"dorurLDAPThread";

constexpr char16_t kDesktopApplication[] = u"DIZ Oredavo";
constexpr char16_t kConfigRootKey[] = u"Config Root Path";
constexpr char16_t kServerApplication[] = u"Server Config";
constexpr char16_t kMaxRecordingsKey[] = u"Maximum Concurrent Recordings";
constexpr char16_t kDiskSpaceKey[] = u"Maximum Recording Harddrive Space Limit";

constexpr int32_t kDefaultMaxRecordings = 32;
constexpr int32_t kMegabytesPerRecording = 15;

// Steps 3 to 5: the recording settings the registry left open.
void completeRecordingSettings(ServerGlobals& globals, pqtal::DirectoryReader& reader,
                               BLog& log) {
  RecordingSettings settings = globals.recordingSettings();
  BWString error;
  if (settings.audioDirectory.empty()) {
    const BWString root = reader.readString(kDesktopApplication, kConfigRootKey, BWString(), error);
    if (root.empty()) {
      pqtal::ReportEvent(log, kLabel, pqtal::events::kDirectoryValueMissing,
                         BWString(kDesktopApplication), BWString(kConfigRootKey), error);
    } else {
      settings.audioDirectory = pqtal::audioDirectoryBelow(root, globals.pathSeparator);
      pqtal::ReportEvent(log, kLabel, pqtal::events::kAudioDirectory, settings.audioDirectory);
    }
  }
  if (settings.maxConcurrentRecordings == -1) {
    error.clear();
    settings.maxConcurrentRecordings =
        reader.readNumber(kServerApplication, kMaxRecordingsKey, -1, error);
    if (settings.maxConcurrentRecordings == -1) {
      pqtal::ReportEvent(log, kLabel, pqtal::events::kDirectoryValueMissing,
                         BWString(kServerApplication), BWString(kMaxRecordingsKey), error);
      settings.maxConcurrentRecordings = kDefaultMaxRecordings;
    }
  }
  log.Debug(1, kLabel, u"Maximum Number of Concurrent Recordings are %d\n",
            settings.maxConcurrentRecordings);
  if (settings.diskSpaceLimitMB == -1) {
    error.clear();
    settings.diskSpaceLimitMB = reader.readNumber(kServerApplication, kDiskSpaceKey, -1, error);
    if (settings.diskSpaceLimitMB == -1) {
      pqtal::ReportEvent(log, kLabel, pqtal::events::kDirectoryValueMissing,
                         BWString(kServerApplication), BWString(kDiskSpaceKey), error);
      settings.diskSpaceLimitMB = kMegabytesPerRecording * settings.maxConcurrentRecordings;
    }
  }
  log.Debug(1, kLabel, u"Maximum Recording Harddrive Space Limit is %d MB\n",
            settings.diskSpaceLimitMB);
  // Request threads read the settings while this thread runs: the whole
  // record is replaced at once.
  globals.setRecordingSettings(std::move(settings));
}

// Step 6: load and log in to the recording client, once per process.
void loadRecordingClient(ServerGlobals& globals, BLog& log) {
  if (globals.recordingClient().library != nullptr) return;
  std::string why;
  std::unique_ptr<pqtal::RecordingClientLibrary> loaded =
      pqtal::RecordingClientLibrary::Load(pqtal::kRecordingClientLibraryName, &why);
  if (loaded == nullptr) {
    log.Debug(2, kLabel, u"Recording client not loaded: %S\n", why);
    pqtal::ReportEvent(log, kLabel, pqtal::events::kRecordingClientNotLoaded);
    return;
  }
  RecordingClientState client;
  client.library = std::move(loaded);
  client.loginTime = static_cast<int64_t>(std::time(nullptr));
  const pqtal::RecordingClientEntryPoints& entries = client.library->entryPoints();
  entries.setLog(globals.log);
  entries.autoRecoverConnection(0, 0, 1);
  const int32_t result = entries.login(globals.productName.Narrow());
  if (result == 0) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kRecordingClientConnected);
    client.loggedIn = true;
  } else {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kRecordingClientLoginFailed);
  }
  globals.setRecordingClient(std::move(client));
}

// The upgrade flag; 0 when it cannot be read.
uint32_t readUpgradeFlag(BLog& log) {
  const BWString setup(kSetupKeyPath);
  BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, setup, KEY_READ) != 0) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kUpgradeFlagKeyNotOpened, setup);
    return 0;
  }
  uint32_t flag = 0;
  if (key.QueryDWORD(kRecordNameUpgradeValue, flag) != 0) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kUpgradeFlagNotRead, setup,
                       BWString(u"Upgrade DB for Record Names"));
    return 0;
  }
  return flag;
}

void writeUpgradeFlag(BLog& log) {
  const BWString setup(kSetupKeyPath);
  BRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, setup, KEY_WRITE) != 0) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kUpgradeFlagKeyNotWritable, setup);
    return;
  }
  if (key.SetDWORD(BWString(kRecordNameUpgradeValue), static_cast<uint32_t>(1)) != 0) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kUpgradeFlagNotWritten, setup,
                       BWString(kRecordNameUpgradeValue));
  }
}

// Step 7: fills in the user names of recordings written without one, once
// after the database has been upgraded from a version before 5.
void upgradeRecordNames(ServerGlobals& globals, pqtal::DirectoryReader& reader, BLog& log) {
  const uint32_t flag = readUpgradeFlag(log);
  const uint32_t lastVersion = globals.dbLastVersion.load();
  const uint32_t currentVersion = globals.dbCurrentVersion.load();
  if (!(lastVersion > 0 && lastVersion < 5 && currentVersion >= 5 && flag == 0)) return;
  PQTalDB* database = globals.databaseOrNull();
  if (database == nullptr) return;
  pqtal::ReportEvent(log, kLabel, pqtal::events::kRecordNameUpgradeStarted);
  std::vector<BWString> agentIDs;
  // The read ends with "no more records" once every row has been fetched.
  const OdbcResult read = database->getEmptyIDsRecordLog(agentIDs);
  if (read != kOdbcSuccess && read != kOdbcNoMoreRecords) {
    // The database layer has reported the failure; the flag stays 0 so the
    // next start tries again instead of leaving names missing for good.
    log.Debug(1, kLabel, u"Agent IDs without names could not be read; upgrade postponed\n");
    return;
  }
  for (const BWString& agentID : agentIDs) {
    const BWString name = reader.lookupAgentName(agentID);
    log.Debug(3, kLabel, u"Converting Agent ID [%s] to name/ID [%s]\n", agentID, name);
    database->updateRecordingsName(agentID, name);
  }
  writeUpgradeFlag(log);
  pqtal::ReportEvent(log, kLabel, pqtal::events::kRecordNameUpgradeComplete);
}

}  // namespace

std::chrono::milliseconds directoryRetryPause() {
  return pauseFromEnvironment("PQTAL_DIRECTORY_RETRY_MS", std::chrono::milliseconds(10000));
}

bool registerService(const BWString& objectReference, BWString& error) {
  BWString keepAliveError;
  if (dir_access::SetLDAPConnKeepAlive(true, keepAliveError) != 0 &&
      pqtal::platform::DebugOutputEnabled()) {
    pqtal::platform::OutputDebugText(
        BvkStd::Format(u"Error setting LDAP KeepAlive, error=(%s)\n", keepAliveError).Narrow());
  }
  dir_access::SServiceInfo info;
  BWString getError;
  const int32_t found = dir_access::GetService(BWString(kDirectoryServiceName), info, getError);
  BWString callError;
  int32_t status = 0;
  if (found != 0 || info.serviceName.empty()) {
    info.serviceName = kDirectoryServiceName;
    info.objectReference = objectReference;
    status = dir_access::AddService(info, callError);
  } else {
    info.objectReference = objectReference;
    status = dir_access::UpdateService(info, callError);
  }
  if (status == 0) return true;
  error = callError;
  return false;
}

int runDirectoryThread(ServerGlobals& globals, pqtal::DirectoryReader& reader,
                       const BWString& objectReference, std::chrono::milliseconds retryPause,
                       const PauseUnlessStopping& pause) {
  BLog& log = *globals.log;
  log.Debug(1, kLabel, u"ENTRY p_pThreadData = (%s)\n", objectReference);
  auto stopping = [&] {
    log.Debug(1, kLabel, u"The server is stopping; the directory thread ends.\n");
    BWString error;
    dir_access::Disconnect(error);
    log.Debug(1, kLabel, u"END\n");
    return 0;
  };
  for (;;) {
    log.Debug(1, kLabel, u"Sleeping 10 secs between LDAP updates...\n");
    if (!pause(retryPause)) return stopping();
    BWString error;
    if (registerService(objectReference, error)) break;
    pqtal::ReportEvent(log, kLabel, pqtal::events::kDirectoryUpdateFailed, error);
  }
  pqtal::ReportEvent(log, kLabel, pqtal::events::kDirectoryUpdated);
  // A recording client loaded after the stop would stay logged in.
  if (!pause(std::chrono::milliseconds(0))) return stopping();
  completeRecordingSettings(globals, reader, log);
  loadRecordingClient(globals, log);
  upgradeRecordNames(globals, reader, log);
  BWString error;
  dir_access::Disconnect(error);
  log.Debug(1, kLabel, u"END\n");
  return 0;
}

int dorurLDAPThread(const BWString& objectReference, const PauseUnlessStopping& pause) {
  ServerGlobals& globals = serverGlobals();
  pqtal::DirectoryReader* reader = globals.directoryReader();
  if (reader == nullptr) {
    globals.log->Debug(1, kLabel, u"No directory reader registered; the thread ends.\n");
    return 0;
  }
  return runDirectoryThread(globals, *reader, objectReference, directoryRetryPause(), pause);
}
