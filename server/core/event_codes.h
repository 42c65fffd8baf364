// The server's events: one entry per event it writes to the event log,
// with its code, its type and its text (a format for BvkStd::Format).
//
// Every event call of the server goes through this table:
//
//   pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueryFailed, statement, error);
//
// An event code names one kind of event; a few codes carry more than one
// text (DORUR228, an exception while queuing, names what was being queued).
// The service framework's own events keep their table in
// server/host/service.

#ifndef PQTAL_SERVER_CORE_EVENT_CODES_H_
#define PQTAL_SERVER_CORE_EVENT_CODES_H_

#include "common/log/log.h"

namespace pqtal {

enum class EventType { kFatal, kMajor, kMinor, kInfo };

struct ServerEvent {
  const char16_t* code;
  EventType type;
  const char16_t* text;
};

namespace events {

// clang-format off
inline constexpr ServerEvent kIorHostnameMissing{u"DORUR100", EventType::kFatal,
    u"Unable to read registry entry:  (HKEY_LOCAL_MACHINE\\%s\\IOR Hostname)\n"};
inline constexpr ServerEvent kCleanupThreadNotStarted{u"DORUR102", EventType::kFatal,
    u"Unable to start Periodic Cleanup Thread. Exiting...\n"};
inline constexpr ServerEvent kCleanupThreadNotDetached{u"DORUR103", EventType::kFatal,
    u"Unable to detach Periodic Cleanup Thread Handle. Exiting...\n"};
inline constexpr ServerEvent kServerThreadNotStarted{u"DORUR104", EventType::kFatal,
    u"Unable to start CORBA Server Thread. Exiting...\n"};
inline constexpr ServerEvent kServerThreadNotDetached{u"DORUR105", EventType::kFatal,
    u"Unable to detach CORBA Server Thread Handle. Exiting...\n"};
inline constexpr ServerEvent kWriterThreadNotStarted{u"DORUR106", EventType::kFatal,
    u"Unable to start database consumer thread. Exiting...\n"};
inline constexpr ServerEvent kWriterThreadNotDetached{u"DORUR107", EventType::kFatal,
    u"Unable to detach database consumer thread. Exiting...\n"};
inline constexpr ServerEvent kOrbConfigurationFailed{u"DORUR108", EventType::kFatal,
    u"Caught a CORBA exception configuring the CORBA server\n"};
inline constexpr ServerEvent kOrbReadyFailed{u"DORUR109", EventType::kFatal,
    u"Caught a CORBA exception changing CORBA server to ready\n"};
inline constexpr ServerEvent kDirectoryThreadNotStarted{u"DORUR110", EventType::kFatal,
    u"Unable to start LDAP Update Thread. Exiting...\n"};
inline constexpr ServerEvent kAccessSettingInvalid{u"DORUR111", EventType::kFatal,
    u"Unable to use registry entry:  (HKEY_LOCAL_MACHINE\\%s\\%s): %S. Exiting...\n"};
inline constexpr ServerEvent kDirectoryUpdateFailed{u"DORUR200", EventType::kMajor,
    u"Failed to update the LDAP server: [%s]\n"};
inline constexpr ServerEvent kOrbLoopReturned{u"DORUR201", EventType::kMajor,
    u"impl_is_ready() returned.  Shutting down the server thread.\n"};
inline constexpr ServerEvent kDirectoryValueMissing{u"DORUR203", EventType::kMajor,
    u"Unable to read App:  %s, Key:  %s, from LDAP:  %s\n"};
inline constexpr ServerEvent kCaughtGetGlobalID{u"DORUR204", EventType::kMajor,
    u"Caught an exception while trying to retrieve the globalID\n"};
inline constexpr ServerEvent kCaughtUpdateData{u"DORUR205", EventType::kMajor,
    u"Caught an exception while updating data\n"};
inline constexpr ServerEvent kCaughtAgentStateChange{u"DORUR206", EventType::kMajor,
    u"Caught an exception while writing to the agent state log\n"};
inline constexpr ServerEvent kCaughtGetAgentStateLog{u"DORUR207", EventType::kMajor,
    u"Caught an exception while trying to retrieve the agent state log\n"};
inline constexpr ServerEvent kCaughtWriteCall{u"DORUR208", EventType::kMajor,
    u"Caught an exception while trying to write to the call log\n"};
inline constexpr ServerEvent kCaughtDeleteCall{u"DORUR209", EventType::kMajor,
    u"Caught an exception while trying to delete a call\n"};
inline constexpr ServerEvent kCaughtGetCallLog{u"DORUR210", EventType::kMajor,
    u"Caught an exception while trying to retrieve the call log\n"};
inline constexpr ServerEvent kCaughtStartRecording{u"DORUR211", EventType::kMajor,
    u"Caught an exception while trying to start a recording\n"};
inline constexpr ServerEvent kCaughtStopRecording{u"DORUR212", EventType::kMajor,
    u"Caught an exception while trying to stop a recording\n"};
inline constexpr ServerEvent kCaughtDeleteRecording{u"DORUR213", EventType::kMajor,
    u"Caught an exception while trying to delete a recording\n"};
inline constexpr ServerEvent kCaughtGetRecordLog{u"DORUR214", EventType::kMajor,
    u"Caught an exception while trying to retrieve the record log\n"};
inline constexpr ServerEvent kCaughtGetUserStats{u"DORUR215", EventType::kMajor,
    u"Caught an exception while trying to retrieve the user statistics\n"};
inline constexpr ServerEvent kCaughtGetTeamStats{u"DORUR216", EventType::kMajor,
    u"Caught an exception while trying to retrieve the team statistics\n"};
inline constexpr ServerEvent kCaughtSpecialMessages{u"DORUR217", EventType::kMajor,
    u"Caught an exception while processing a server message\n"};
inline constexpr ServerEvent kDatabaseConnectFailed{u"DORUR218", EventType::kMajor,
    u"Unable to establish a connection to the PQTalSvr database, error %s.\n"};
inline constexpr ServerEvent kStandardStringsUnavailable{u"DORUR218", EventType::kMajor,
    u"The PQTalSvr database connection cannot run with standard_conforming_strings on.\n"};
inline constexpr ServerEvent kCachePopulationFailed{u"DORUR219", EventType::kMajor,
    u"Cache population failed.  Trying again...\n"};
inline constexpr ServerEvent kDailyCleanupException{u"DORUR220", EventType::kMajor,
    u"Caught an exception while running daily cleaning up.\n"};
inline constexpr ServerEvent kHeartbeatCleanupException{u"DORUR221", EventType::kMajor,
    u"Caught an exception while running recording heartbeat clean up.\n"};
inline constexpr ServerEvent kQueryFailed{u"DORUR222", EventType::kMajor,
    u"Unable to retrieve data, query is %s, error %s\n"};
inline constexpr ServerEvent kUpdateFailed{u"DORUR223", EventType::kMajor,
    u"Unable to update data, query is %s, error %s\n"};
inline constexpr ServerEvent kInsertFailed{u"DORUR224", EventType::kMajor,
    u"Unable to insert data, query is %s, error %s\n"};
inline constexpr ServerEvent kDeleteFailed{u"DORUR225", EventType::kMajor,
    u"Unable to delete data, query is %s, error %s\n"};
inline constexpr ServerEvent kAudioFileNotCreated{u"DORUR226", EventType::kMajor,
    u"Unable to create file %s for recording.\n"};
inline constexpr ServerEvent kGlobalIdReadFailed{u"DORUR227", EventType::kMajor,
    u"Retrieving GlobalID failed.  Trying again...\n"};
inline constexpr ServerEvent kQueueCallLogException{u"DORUR228", EventType::kMajor,
    u"Caught an exception inserting insert call log data into queue\n"};
inline constexpr ServerEvent kQueueRecordLogException{u"DORUR228", EventType::kMajor,
    u"Caught an exception inserting update record log data into queue\n"};
inline constexpr ServerEvent kQueueRecordingsNameException{u"DORUR228", EventType::kMajor,
    u"Caught an exception inserting update recordings name SQL query into queue\n"};
inline constexpr ServerEvent kQueueStateLogException{u"DORUR228", EventType::kMajor,
    u"Caught an exception inserting insert state log data into queue\n"};
inline constexpr ServerEvent kQueueUpdateDataException{u"DORUR228", EventType::kMajor,
    u"Caught an exception inserting update data into queue\n"};
inline constexpr ServerEvent kReadAgentIdsException{u"DORUR228", EventType::kMajor,
    u"Caught an exception retrieving a list of agent IDs from the database\n"};
inline constexpr ServerEvent kStatementFailed{u"DORUR229", EventType::kMajor,
    u"SQL Query failed with SQL error %s for query %s.\n"};
inline constexpr ServerEvent kMaxRecordingsReached{u"DORUR230", EventType::kMajor,
    u"Maximum number of concurrent recordings of %d has been reached.\n"};
inline constexpr ServerEvent kDiskSpaceLimitReached{u"DORUR231", EventType::kMajor,
    u"Maximum harddisk size limit of %d MB has been reached.\n"};
inline constexpr ServerEvent kCaughtSaveRecording{u"DORUR232", EventType::kMajor,
    u"Caught an exception while trying to save/unsave a recording\n"};
inline constexpr ServerEvent kConnectionLost{u"DORUR233", EventType::kMajor,
    u"Lost the connection to the database (%s); %d queued statements wait for it.\n"};
inline constexpr ServerEvent kJournalTailDropped{u"DORUR239", EventType::kMajor,
    u"The statement journal segment %S ends in a damaged record after %d entries; the %I64u bytes from offset %I64u are dropped.\n"};
inline constexpr ServerEvent kJournalFull{u"DORUR240", EventType::kMajor,
    u"The statement journal %S has reached its limit of %I64u bytes; requests that write are refused until the database catches up.\n"};
inline constexpr ServerEvent kJournalFailed{u"DORUR240", EventType::kMajor,
    u"The statement journal %S cannot be written: %S.\n"};
inline constexpr ServerEvent kSpoolDamaged{u"DORUR234", EventType::kMajor,
    u"The spool file %S is damaged after %d statements; the rest is kept in %S.\n"};
inline constexpr ServerEvent kSpoolEarlierUnreadable{u"DORUR234", EventType::kMajor,
    u"Cannot read the earlier spool file %S; not replacing it.\n"};
inline constexpr ServerEvent kSpoolNotSaved{u"DORUR234", EventType::kMajor,
    u"Cannot save %d queued statements to %S (%S); they are lost at exit.\n"};
inline constexpr ServerEvent kSpoolSaved{u"DORUR234", EventType::kMajor,
    u"%d queued statements were not written to the database before shutdown; saved to %S to run "
    u"at the next start.\n"};
inline constexpr ServerEvent kSpoolUnreadable{u"DORUR234", EventType::kMajor,
    u"Cannot read the spool file %S.\n"};
inline constexpr ServerEvent kPasswordFileOpenToAll{u"DORUR235", EventType::kMajor,
    u"The default database password file %S is open to every user (mode %o); it is not used. "
    u"Make it readable by the service's user only.\n"};
inline constexpr ServerEvent kPasswordFileUnreadable{u"DORUR235", EventType::kMajor,
    u"The default database password file %S cannot be read.\n"};
inline constexpr ServerEvent kReferenceFileNotWritten{u"DORUR236", EventType::kMajor,
    u"Unable to write the object reference to %S: %S\n"};
inline constexpr ServerEvent kNoCommitMark{u"DORUR237", EventType::kMajor,
    u"The database keeps no commit mark for the statement writer (table PQTalWriterMark "
    u"missing, or no transactions): a statement whose commit is cut off with the connection may "
    u"be written twice. Create the table as pqtal-db-schema --print shows it and restart the "
    u"server.\n"};
inline constexpr ServerEvent kExtensionRefused{u"DORUR238", EventType::kMajor,
    u"Refused to record extension \"%s\": it cannot be part of an audio file name.\n"};
inline constexpr ServerEvent kProgramBegin{u"DORUR300", EventType::kInfo,
    u"Begin program version(%d:%d)\n"};
inline constexpr ServerEvent kProgramEnd{u"DORUR301", EventType::kInfo,
    u"End of Server Main program\n"};
inline constexpr ServerEvent kObjectReference{u"DORUR302", EventType::kInfo, u"%s.\n"};
inline constexpr ServerEvent kDirectoryUpdated{u"DORUR303", EventType::kInfo,
    u"Successful update of LDAP...\n"};
inline constexpr ServerEvent kAudioDirectorySetting{u"DORUR304", EventType::kInfo,
    u"Using registry entry, overriding LDAP:  (HKEY_LOCAL_MACHINE\\%s\\Audio Directory)\n"};
inline constexpr ServerEvent kAudioDirectory{u"DORUR305", EventType::kInfo, u"%s\n"};
inline constexpr ServerEvent kDatabaseVersion{u"DORUR306", EventType::kInfo,
    u"Connected to TALVEN database version %s:%s\n"};
inline constexpr ServerEvent kRecordingClientConnected{u"DORUR307", EventType::kInfo,
    u"Connected to VoIP Monitor server.\n"};
inline constexpr ServerEvent kCachePopulationStarted{u"DORUR308", EventType::kInfo,
    u"Populating the statistics cache from table data.  This may take a few minutes.\n"};
inline constexpr ServerEvent kCachePopulationComplete{u"DORUR309", EventType::kInfo,
    u"Cache population complete.\n"};
inline constexpr ServerEvent kDailyCleanupStarted{u"DORUR310", EventType::kInfo,
    u"Performing daily cleanup.\n"};
inline constexpr ServerEvent kDailyCleanupComplete{u"DORUR311", EventType::kInfo,
    u"Daily cleanup complete.\n"};
inline constexpr ServerEvent kHighPriorityFailed{u"DORUR312", EventType::kInfo,
    u"Setting process <%d> to HIGH_PRIORITY_CLASS failed.\n"};
inline constexpr ServerEvent kGlobalIdReadStarted{u"DORUR313", EventType::kInfo,
    u"Retrieving global ID.\n"};
inline constexpr ServerEvent kGlobalIdReadComplete{u"DORUR314", EventType::kInfo,
    u"Retrieving global ID complete.\n"};
inline constexpr ServerEvent kOrbPortSetting{u"DORUR315", EventType::kInfo,
    u"Using registry entry:  (HKEY_LOCAL_MACHINE\\%s\\OmniOrbUsePort), port is %d\n"};
inline constexpr ServerEvent kDatabaseUserSetting{u"DORUR316", EventType::kInfo,
    u"Using registry entry:  (HKEY_LOCAL_MACHINE\\%s\\Database User), database user is %s\n"};
inline constexpr ServerEvent kDatabasePasswordSetting{u"DORUR317", EventType::kInfo,
    u"Using registry entry:  (HKEY_LOCAL_MACHINE\\%s\\Database Password), password\n"};
inline constexpr ServerEvent kDiskSpaceLimitSetting{u"DORUR318", EventType::kInfo,
    u"Using registry entry:  (HKEY_LOCAL_MACHINE\\%s\\Maximum Recording Harddrive Space Limit), "
    u"max space is %d MB\n"};
inline constexpr ServerEvent kMaxRecordingsSetting{u"DORUR318", EventType::kInfo,
    u"Using registry entry:  (HKEY_LOCAL_MACHINE\\%s\\Maximum Concurrent Recordings), max "
    u"recordings are %d\n"};
inline constexpr ServerEvent kRecordNameUpgradeStarted{u"DORUR318", EventType::kInfo,
    u"Retrieving names from LDAP for additional upgrade of database.\n"};
inline constexpr ServerEvent kRecordNameUpgradeComplete{u"DORUR319", EventType::kInfo,
    u"Completed additional upgrade of database.\n"};
inline constexpr ServerEvent kConnectionResumed{u"DORUR320", EventType::kInfo,
    u"The database is reachable again after %d attempts; %d statements are queued.\n"};
inline constexpr ServerEvent kJournalOpened{u"DORUR321", EventType::kInfo,
    u"Statement journal %S: sync policy %S, %I64u entries to replay, %I64u bytes on disk (limit %I64u), at most %I64u bytes of statements in memory.\n"};
inline constexpr ServerEvent kJournalUsage{u"DORUR322", EventType::kInfo,
    u"Statement journal %S holds %I64u bytes in %d segments (limit %I64u).\n"};
inline constexpr ServerEvent kSpoolRequeued{u"DORUR320", EventType::kInfo,
    u"%d statements saved at the last shutdown are queued to run first.\n"};
inline constexpr ServerEvent kClientNetworks{u"DORUR330", EventType::kInfo,
    u"Clients allowed to connect: %S\n"};
inline constexpr ServerEvent kConnectionLimits{u"DORUR331", EventType::kInfo,
    u"Client connections: at most %u, %u per client address; %u server threads, %u calls per "
    u"connection; a request must arrive within %u ms; idle connections close after %u s\n"};
inline constexpr ServerEvent kTlsSetting{u"DORUR332", EventType::kInfo, u"TLS: %S\n"};
inline constexpr ServerEvent kRecordingClientLoginFailed{u"DORUR400", EventType::kMinor,
    u"Unable to login to the VoIP Monitor Server...\n"};
inline constexpr ServerEvent kDatabaseVersionUnknown{u"DORUR401", EventType::kMinor,
    u"Connected to TALVEN database version unknown.\n"};
inline constexpr ServerEvent kHeartbeatsMissed{u"DORUR402", EventType::kMinor,
    u"GlobalID %u has missed 3 heartbeats stopping recording\n"};
inline constexpr ServerEvent kRecordingClientNotLoaded{u"DORUR403", EventType::kMinor,
    u"Unable to load VoIP Monitor Client DLL for recording...\n"};
inline constexpr ServerEvent kUpgradeFlagKeyNotOpened{u"DORUR404", EventType::kMinor,
    u"Error in opening registry key HKEY_LOCAL_MACHINE\\%s for reading.\n"};
inline constexpr ServerEvent kUpgradeFlagNotRead{u"DORUR405", EventType::kMinor,
    u"Error in reading registry value for HKEY_LOCAL_MACHINE\\%s\\%s.\n"};
// The code of the two lines below is the literal text "DORUR4xx".
inline constexpr ServerEvent kUpgradeFlagKeyNotWritable{u"DORUR4xx", EventType::kMinor,
    u"Error in opening registry key HKEY_LOCAL_MACHINE\\%s for writing.\n"};
inline constexpr ServerEvent kUpgradeFlagNotWritten{u"DORUR4xx", EventType::kMinor,
    u"Error in writing registry value for HKEY_LOCAL_MACHINE\\%s\\%s.\n"};
inline constexpr ServerEvent kQueueDump{u"DORUR999", EventType::kInfo,
    u"The number of SQL Server statments queued are %d\n"};
// clang-format on

// Every entry above, in code order.
inline constexpr const ServerEvent* kAll[] = {
    &kIorHostnameMissing,
    &kCleanupThreadNotStarted,
    &kCleanupThreadNotDetached,
    &kServerThreadNotStarted,
    &kServerThreadNotDetached,
    &kWriterThreadNotStarted,
    &kWriterThreadNotDetached,
    &kOrbConfigurationFailed,
    &kOrbReadyFailed,
    &kDirectoryThreadNotStarted,
    &kAccessSettingInvalid,
    &kDirectoryUpdateFailed,
    &kOrbLoopReturned,
    &kDirectoryValueMissing,
    &kCaughtGetGlobalID,
    &kCaughtUpdateData,
    &kCaughtAgentStateChange,
    &kCaughtGetAgentStateLog,
    &kCaughtWriteCall,
    &kCaughtDeleteCall,
    &kCaughtGetCallLog,
    &kCaughtStartRecording,
    &kCaughtStopRecording,
    &kCaughtDeleteRecording,
    &kCaughtGetRecordLog,
    &kCaughtGetUserStats,
    &kCaughtGetTeamStats,
    &kCaughtSpecialMessages,
    &kDatabaseConnectFailed,
    &kStandardStringsUnavailable,
    &kCachePopulationFailed,
    &kDailyCleanupException,
    &kHeartbeatCleanupException,
    &kQueryFailed,
    &kUpdateFailed,
    &kInsertFailed,
    &kDeleteFailed,
    &kAudioFileNotCreated,
    &kGlobalIdReadFailed,
    &kQueueCallLogException,
    &kQueueRecordLogException,
    &kQueueRecordingsNameException,
    &kQueueStateLogException,
    &kQueueUpdateDataException,
    &kReadAgentIdsException,
    &kStatementFailed,
    &kMaxRecordingsReached,
    &kDiskSpaceLimitReached,
    &kCaughtSaveRecording,
    &kConnectionLost,
    &kJournalTailDropped,
    &kJournalFull,
    &kJournalFailed,
    &kSpoolDamaged,
    &kSpoolEarlierUnreadable,
    &kSpoolNotSaved,
    &kSpoolSaved,
    &kSpoolUnreadable,
    &kPasswordFileOpenToAll,
    &kPasswordFileUnreadable,
    &kReferenceFileNotWritten,
    &kNoCommitMark,
    &kExtensionRefused,
    &kProgramBegin,
    &kProgramEnd,
    &kObjectReference,
    &kDirectoryUpdated,
    &kAudioDirectorySetting,
    &kAudioDirectory,
    &kDatabaseVersion,
    &kRecordingClientConnected,
    &kCachePopulationStarted,
    &kCachePopulationComplete,
    &kDailyCleanupStarted,
    &kDailyCleanupComplete,
    &kHighPriorityFailed,
    &kGlobalIdReadStarted,
    &kGlobalIdReadComplete,
    &kOrbPortSetting,
    &kDatabaseUserSetting,
    &kDatabasePasswordSetting,
    &kDiskSpaceLimitSetting,
    &kMaxRecordingsSetting,
    &kRecordNameUpgradeStarted,
    &kRecordNameUpgradeComplete,
    &kConnectionResumed,
    &kJournalOpened,
    &kJournalUsage,
    &kSpoolRequeued,
    &kClientNetworks,
    &kConnectionLimits,
    &kTlsSetting,
    &kRecordingClientLoginFailed,
    &kDatabaseVersionUnknown,
    &kHeartbeatsMissed,
    &kRecordingClientNotLoaded,
    &kUpgradeFlagKeyNotOpened,
    &kUpgradeFlagNotRead,
    &kUpgradeFlagKeyNotWritable,
    &kUpgradeFlagNotWritten,
    &kQueueDump,
};

}  // namespace events

// Writes `event` to `log` with the type of its entry; the arguments fill
// the text's format.
template <typename Label, typename... Args>
void ReportEvent(BvkStd::BLog& log, const Label& label, const ServerEvent& event,
                 const Args&... args) {
  switch (event.type) {
    case EventType::kFatal:
      log.Fatal(label, event.code, event.text, args...);
      return;
    case EventType::kMajor:
      log.Major(label, event.code, event.text, args...);
      return;
    case EventType::kMinor:
      log.Minor(label, event.code, event.text, args...);
      return;
    case EventType::kInfo:
      log.Info(label, event.code, event.text, args...);
      return;
  }
}

}  // namespace pqtal

#endif  // PQTAL_SERVER_CORE_EVENT_CODES_H_
