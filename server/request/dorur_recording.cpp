// CDorurCritSection recording control: start (with the desktop's
// heartbeat), stop, keep and delete recordings, within the limit of
// concurrent recordings and the free-space floor of the audio directory.
//
// Every operation runs under the core lock, the calls into the recording
// client included. The client is the one published in the ServerGlobals
// record; while none is loaded a start answers -18 and the stops only end
// what the map holds.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/string/format.h"
#include "idl/result_messages.h"
#include "platform/file.h"
#include "server/core/directory_reader.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/local_time_text.h"
#include "server/request/recording_client_loader.h"
#include "server/request/server_log.h"

using BvkStd::BWString;
using pqtal::CurrentThreadId;
using pqtal::LocalTimeText;
using pqtal::ServerLog;

namespace {

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

// A call into the recording client that takes longer than this is logged:
// it held the core lock, and every desktop's request, that long.
constexpr auto kSlowClientCall = std::chrono::seconds(1);

// Times one call into the recording client and logs it when slow.
class ClientCallTimer {
 public:
  ClientCallTimer(const char16_t* label, const char16_t* what)
      : label_(label), what_(what), start_(std::chrono::steady_clock::now()) {}
  ~ClientCallTimer() {
    const auto took = std::chrono::steady_clock::now() - start_;
    if (took > kSlowClientCall) {
      const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
      ServerLog()->Debug(1, label_, u"Recording client call %s took %lld ms\n", what_, ms);
    }
  }
  ClientCallTimer(const ClientCallTimer&) = delete;
  ClientCallTimer& operator=(const ClientCallTimer&) = delete;

 private:
  const char16_t* label_;
  const char16_t* what_;
  std::chrono::steady_clock::time_point start_;
};

// Whether `extension` may become part of a file name in the audio
// directory: no separator of either platform (so no path step, ".." or
// other) and no NUL or other control character.
bool UsableInFileName(const BWString& extension) {
  for (char16_t c : extension) {
    if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// `text` for a log line: control characters and backslashes as \xNN
// escapes, so that the line shows what was sent and cannot be split.
BWString Printable(const BWString& text) {
  BWString out;
  for (char16_t c : text) {
    if (c < 0x20 || c == 0x7F || c == u'\\') {
      out += BvkStd::Format(u"\\x%.2x", static_cast<uint32_t>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// The client's text for `code`, or a placeholder when it gives none.
std::string ErrorText(const pqtal::RecordingClientEntryPoints& client, int32_t code) {
  const char* text = client.errString != nullptr ? client.errString(code) : nullptr;
  return text != nullptr ? std::string(text) : std::string("(no text)");
}

}  // namespace

void CDorurCritSection::setDiskSpaceSource(const pqtal::platform::DiskSpaceSource* source) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  diskSpace_ = source;
}

BWString CDorurCritSection::uniqueAudioFileName(const BWString& directory, uint32_t startTime,
                                                int32_t userType, const BWString& extension) {
  const BWString separator(&globals_.pathSeparator, 1);
  const BWString base = BvkStd::Format(u"%s%s%s%d%s", directory, separator,
                                       LocalTimeText(startTime), userType, extension);
  // A second recording of the same extension and user type in the same
  // second would get the same name: a suffix keeps the first file.
  BWString file = base + u".wav";
  for (uint32_t n = 1; pqtal::platform::PathExists(std::string(file.Narrow())); ++n) {
    file = BvkStd::Format(u"%s_%u.wav", base, n);
  }
  return file;
}

short CDorurCritSection::startRecording(uint32_t globalID, const BWString& userName,
                                        int32_t userType, const BWString& userTeam,
                                        const BWString& userExtension,
                                        const BWString& initiatorID, int32_t initiatorType) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::startRecording";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  short result = pqtal::kResultSuccess;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(1, kLabel,
               u"ENTRY globalID=%u, userName=(%s), userType=%d, userTeam=(%s), "
               u"userExtension=(%s), initiatorID=(%s), initiatorType=%d\n",
               globalID, userName, userType, userTeam, Printable(userExtension), initiatorID,
               initiatorType);
    result = startRecordingLocked(globalID, userName, userType, userTeam, userExtension,
                                  initiatorID, initiatorType);
    log->Debug(1, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
}

short CDorurCritSection::startRecordingLocked(uint32_t globalID, const BWString& userName,
                                              int32_t userType, const BWString& userTeam,
                                              const BWString& userExtension,
                                              const BWString& initiatorID,
                                              int32_t initiatorType) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::startRecording";
  BvkStd::BLog* log = ServerLog();

  // 1. The audio directory, from the directory when not set.
  RecordingSettings settings = globals_.recordingSettings();
  if (settings.audioDirectory.empty()) {
    const BWString application = u"DIZ Oredavo";
    const BWString key = u"Config Root Path";
    BWString error;
    BWString root;
    if (pqtal::DirectoryReader* reader = globals_.directoryReader()) {
      root = reader->readString(application, key, BWString(), error);
    } else {
      error = u"no directory client";
    }
    if (root.empty()) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kDirectoryValueMissing, application, key,
                         error);
    } else {
      settings.audioDirectory = pqtal::audioDirectoryBelow(root, globals_.pathSeparator);
      globals_.setRecordingSettings(settings);
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kAudioDirectory, settings.audioDirectory);
    }
  }

  // Without a directory the file would land at the file system's root.
  if (settings.audioDirectory.empty()) {
    log->Debug(1, kLabel, u"No audio directory is known; not recording.\n");
    return pqtal::kResultVoipMonitorError;
  }

  // The extension becomes part of a file name; one that could not is never
  // recorded, so it is never in the map either.
  if (!UsableInFileName(userExtension)) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kExtensionRefused, Printable(userExtension));
    return pqtal::kResultVoipMonitorError;
  }

  // 2. A heartbeat, or another call on the same extension.
  auto found = _TALActiveRecordingsMap.find(userExtension);
  if (found != _TALActiveRecordingsMap.end()) {
    if (found->second.globalID == globalID) {
      // 9. The heartbeat.
      if (!checkHarddriveFreespace()) {
        pqtal::ReportEvent(*log, kLabel, pqtal::events::kDiskSpaceLimitReached,
                           settings.diskSpaceLimitMB);
        stopRecording(globalID);
        return pqtal::kResultDiskSpaceLow;
      }
      log->Debug(2, kLabel, u"Already recording extension {%s}, Agent {%s} with GID:%u RID:%u\n",
                 Printable(userExtension), found->second.userName, globalID,
                 found->second.recordID);
      found->second.lastHeartbeat = Now();
      return pqtal::kResultSuccess;
    }
    stopRecording(found->second.globalID);
  }

  // 3. The number of concurrent recordings (-1: no limit).
  if (_TALActiveRecordingsMap.size() >=
      static_cast<uint32_t>(settings.maxConcurrentRecordings)) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kMaxRecordingsReached,
                       settings.maxConcurrentRecordings);
    return pqtal::kResultTooManyRecordings;
  }

  // 4. The free-space floor.
  if (!checkHarddriveFreespace()) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kDiskSpaceLimitReached,
                       settings.diskSpaceLimitMB);
    return pqtal::kResultDiskSpaceLow;
  }

  const RecordingClientState client = globals_.recordingClient();
  if (!client.library) {
    log->Debug(1, kLabel,
               u"The VoIP Monitor client is not loaded (directory not reached yet, library "
               u"missing or not usable); not recording.\n");
    return pqtal::kResultVoipMonitorError;
  }
  const pqtal::RecordingClientEntryPoints& entries = client.library->entryPoints();

  // 5. Start time and file name.
  const uint32_t recordStartTime = Now();
  log->Debug(1, kLabel, u"start time =%s\n", LocalTimeText(recordStartTime));
  const BWString file =
      uniqueAudioFileName(settings.audioDirectory, recordStartTime, userType, userExtension);
  log->Debug(1, kLabel, u"audio file name=(%s)\n", file);

  // 6. The client's start.
  const std::string narrowExtension = userExtension.Narrow();
  const std::string narrowFile = file.Narrow();
  uint32_t recordID = 0;
  int16_t code = 0;
  {
    ClientCallTimer timer(kLabel, u"pqvmsRecStart");
    code = entries.start(narrowExtension.c_str(), narrowFile.c_str(), &recordID);
  }
  if (code == PQVMS_REC_FILE_NOT_CREATED) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kAudioFileNotCreated, file);
    return pqtal::kResultVoipMonitorError;
  }
  if (code != 0) {
    log->Debug(1, kLabel, u"VoIP Monitor Error = {%d:%S}\n", code, ErrorText(entries, code));
    return pqtal::kResultVoipMonitorError;
  }

  // 7. The recording log; without its row the recording is not kept.
  pqtal::ActiveRecording recording;
  recording.userName = userName;
  recording.userTeam = userTeam;
  recording.userExtension = userExtension;
  recording.globalID = globalID;
  recording.recordID = recordID;
  recording.lastHeartbeat = Now();
  recording.recordStartTime = recordStartTime;
  PQTalDB* database = globals_.databaseOrNull();
  OdbcResult inserted = kOdbcFailure;
  if (database != nullptr) {
    inserted = database->insertRecordLog(globalID, recordStartTime, userName, userTeam,
                                         initiatorID, initiatorType, recordID, file);
  }
  if (inserted != kOdbcSuccess) {
    int16_t stopped = 0;
    {
      ClientCallTimer timer(kLabel, u"pqvmsRecStop");
      stopped = entries.stop(recordID);
    }
    if (stopped != 0) {
      log->Debug(1, kLabel, u"VoIP Monitor Error = {%d:%S}\n", stopped,
                 ErrorText(entries, stopped));
    }
    deleteAudioFile(file);
    return pqtal::kResultDatabaseError;
  }

  // 8.
  _TALActiveRecordingsMap.emplace(userExtension, std::move(recording));
  return pqtal::kResultSuccess;
}

short CDorurCritSection::stopRecording(uint32_t globalID) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::stopRecording";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  short result = pqtal::kResultSuccess;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log->Debug(1, kLabel, u"ENTRY globalID=%u\n", globalID);
    auto it = _TALActiveRecordingsMap.begin();
    for (; it != _TALActiveRecordingsMap.end(); ++it) {
      log->Debug(3, kLabel, u"Checking _TALActiveRecordingsMap entry %s\n",
                 Printable(it->first));
      if (it->second.globalID == globalID) break;
    }
    if (it == _TALActiveRecordingsMap.end()) {
      result = pqtal::kResultNotRecordingUser;
    } else {
      log->Debug(3, kLabel, u"FOUND globalID=%u\n", globalID);
      const pqtal::ActiveRecording recording = it->second;
      const uint32_t recordStopTime = Now();
      log->Debug(1, kLabel, u"stop time =%s\n", LocalTimeText(recordStopTime));
      const RecordingClientState client = globals_.recordingClient();
      if (!client.library) {
        log->Debug(1, kLabel,
                   u"The VoIP Monitor client is not loaded; recording %u is only ended here.\n",
                   recording.recordID);
      } else {
        const pqtal::RecordingClientEntryPoints& entries = client.library->entryPoints();
        int16_t code = 0;
        {
          ClientCallTimer timer(kLabel, u"pqvmsRecStop");
          code = entries.stop(recording.recordID);
        }
        if (code != 0) {
          log->Debug(1, kLabel, u"VoIP Monitor Error = {%d:%S}\n", code,
                     ErrorText(entries, code));
        }
      }
      PQTalDB* database = globals_.databaseOrNull();
      if (database == nullptr ||
          database->stopRecording(globalID, recording.recordID, recording.recordStartTime,
                                  recordStopTime) != kOdbcSuccess) {
        result = pqtal::kResultDatabaseError;
      }
      _TALActiveRecordingsMap.erase(it);
    }
    log->Debug(1, kLabel, u"End. returnCode: %d.\n", result);
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  return result;
}

short CDorurCritSection::deleteRecording(uint32_t globalID, uint32_t recordID) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::deleteRecording";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"ENTRY globalID=%u, recordID=%u\n", globalID, recordID);
  short result = pqtal::kResultSuccess;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::vector<RecordLogRow> rows;
    PQTalDB* database = globals_.databaseOrNull();
    OdbcResult code = kOdbcException;
    if (database != nullptr) code = database->getRecordLog(globalID, 0, BWString(), -1, rows);
    if (code == kOdbcException) {
      result = pqtal::kResultDatabaseError;
    } else if (code != kOdbcSuccess) {
      result = pqtal::kResultDeleteFailed;
    } else {
      for (const RecordLogRow& row : rows) {
        const char16_t* saved = row.audioFileSaveFlag != 0 ? u"Y" : u"N";
        if ((row.recordID == recordID || recordID == 0xFFFFFFFFu) &&
            row.audioFileSaveFlag == 0) {
          log->Debug(2, kLabel, u"deleting audio file=(%s), save=%d(%s)\n", row.audioFile,
                     row.audioFileSaveFlag, saved);
          deleteAudioFile(row.audioFile);
        } else {
          log->Debug(2, kLabel, u"skipping audio file=(%s), save=%d(%s)\n", row.audioFile,
                     row.audioFileSaveFlag, saved);
        }
      }
    }
  }
  log->Debug(1, kLabel, u"End returnCode=%d.\n", result);
  return result;
}

short CDorurCritSection::saveRecording(uint32_t globalID, int32_t recordStartTime,
                                       int32_t recordID, int16_t saveFlag) {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::saveRecording";
  BvkStd::BLog* log = ServerLog();
  log->Debug(2, kLabel, u"ENTRY globalID=%u, recordStartTime=%ld, recordID=%ld, saveFlag=%d\n",
             globalID, recordStartTime, recordID, saveFlag);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  PQTalDB* database = globals_.databaseOrNull();
  OdbcResult code = kOdbcException;
  if (database != nullptr) {
    code = database->saveRecording(globalID, static_cast<uint32_t>(recordStartTime),
                                   static_cast<uint32_t>(recordID), saveFlag);
  }
  return code == kOdbcException ? pqtal::kResultDatabaseError : pqtal::kResultSuccess;
}

short CDorurCritSection::resetVoIP() {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::resetVoIP";
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!globals_.recordingClient().loggedIn) {
    ServerLog()->Debug(1, kLabel, u"Resetting VoIP login...\n");
  } else {
    ServerLog()->Debug(1, kLabel, u"TALVEN already logged into VoIP\n");
  }
  return pqtal::kResultSuccess;
}

void CDorurCritSection::stopAllRecordings() {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::stopAllRecordings";
  BvkStd::BLog* log = ServerLog();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  log->Debug(1, kLabel, u"Populating the local active recording list.\n");
  std::vector<uint32_t> globalIDs;
  for (const auto& [extension, recording] : _TALActiveRecordingsMap) {
    log->Debug(3, kLabel, u"Adding %u.\n", recording.globalID);
    globalIDs.push_back(recording.globalID);
  }
  log->Debug(1, kLabel, u"Calling stopRecording for each entry in the list.\n");
  for (uint32_t globalID : globalIDs) {
    log->Debug(3, kLabel, u"Stopping %u.\n", globalID);
    stopRecording(globalID);
  }
}

bool CDorurCritSection::checkHarddriveFreespace() {
  static constexpr char16_t kLabel[] = u"CDorurCritSection::checkHarddriveFreespace";
  BvkStd::BLog* log = ServerLog();
  const RecordingSettings settings = globals_.recordingSettings();
  pqtal::platform::DiskSpace space;
  bool known = false;
  int error = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // An unset directory is the working directory, where a relative file
    // name would go.
    const std::string path =
        settings.audioDirectory.empty() ? std::string(".") : settings.audioDirectory.Narrow();
    errno = 0;
    known = diskSpace_->Query(path, &space);
    error = errno;
  }
  if (!known) {
    log->Debug(2, kLabel, u"Call to GetDiskFreeSpaceEx failed with return code = %d...\n", error);
    return true;
  }
  log->Debug(2, kLabel, u"Call to GetDiskFreeSpaceEx succeed with return code = %d...\n", 1);
  const uint32_t percent =
      space.total_bytes == 0 ? 0 : static_cast<uint32_t>(space.free_bytes * 100 / space.total_bytes);
  log->Debug(2, kLabel,
             u"Server Harddrive Status --> Total disk space: %I64d MB, Free space: %I64d MB, "
             u"FreeBytesToCaller: %I64d MB, Percentage free: %u %%\n",
             static_cast<int64_t>(space.total_bytes >> 20),
             static_cast<int64_t>(space.free_bytes >> 20),
             static_cast<int64_t>(space.available_bytes >> 20), percent);
  const uint64_t freeMB = space.free_bytes >> 20;
  // Widened with its sign and compared unsigned: the unset -1 is never
  // reached, so nothing records until the limit is known.
  if (freeMB >= static_cast<uint64_t>(static_cast<int64_t>(settings.diskSpaceLimitMB))) {
    return true;
  }
  log->Debug(2, kLabel, u"Recording harddrive capacity reached (%d MB), recording disabled...\n",
             settings.diskSpaceLimitMB);
  return false;
}
