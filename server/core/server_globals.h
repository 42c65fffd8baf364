// ServerGlobals: the server's process-wide state, one record per process.
//
// It holds the settings `main` reads from the registry, the database object,
// the statistics cache and the recording settings and client state. The
// process has one record (serverGlobals()), reached at the edges only: main,
// the server thread and the request core's construction. Code below them
// receives the record, or the part of it it works on, as an argument; tests
// make records of their own.
//
// Thread-safety:
//   - The plain settings fields are written by main before any other thread
//     starts and only read afterwards.
//   - The database pointer is published atomically (setDatabase).
//   - The recording settings and the recording client state are written by
//     the directory thread and the recording operations while request
//     threads read them: they are read and replaced as whole values under
//     the record's own lock, so a reader never sees half an update.
//   - The cache has its own lock.

#ifndef PQTAL_SERVER_CORE_SERVER_GLOBALS_H_
#define PQTAL_SERVER_CORE_SERVER_GLOBALS_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/log/log.h"
#include "common/string/bwstring.h"
#include "platform/thread_annotations.h"
#include "server/cache/pqtal_cache.h"
#include "server/core/client_access_settings.h"

class PQTalDB;
namespace pqtal {
class DirectoryReader;
class RecordingClientLibrary;
}  // namespace pqtal

// The program version: 4.5.
inline constexpr uint32_t kServerMajorVersion = 4;
inline constexpr uint32_t kServerMinorVersion = 5;

// The name used when the registry names no product.
inline constexpr char16_t kDefaultProductName[] = u"Brenvik Pelloq TALVEN Server";

// Where and how much the server records (the registry's Setup values; the
// directory thread may replace them while the server runs).
struct RecordingSettings {
  BvkStd::BWString audioDirectory;       // empty: not set
  int32_t maxConcurrentRecordings = -1;  // -1 until known
  int32_t diskSpaceLimitMB = -1;         // -1 until known
};

// The recording client component's state.
struct RecordingClientState {
  std::shared_ptr<pqtal::RecordingClientLibrary> library;  // null: not loaded
  bool loggedIn = false;
  int64_t loginTime = -1;  // seconds since 1970; -1: never logged in
};

struct ServerGlobals {
  ServerGlobals() = default;
  ServerGlobals(const ServerGlobals&) = delete;
  ServerGlobals& operator=(const ServerGlobals&) = delete;

  // ---- Settings: written by main before other threads start ----
  BvkStd::BWString productName;     // also service and event source name
  BvkStd::BWString configFilePath;  // <install>/config/PQTalSvr.cfg
  char16_t pathSeparator = u'/';
  BvkStd::BLog* log = nullptr;  // the one BNTEventLog, owned by main
  BvkStd::BWString installDirectory;
  BvkStd::BWString iorHostname;  // empty: the ORB chooses
  uint32_t orbPort = 0;
  BvkStd::BWString databaseUser;
  BvkStd::BWString databasePassword;  // Base64 text as stored; never logged
  ClientAccessSettings clientAccess;  // who may connect, connection limits, TLS

  // ---- Written by the server thread ----
  std::atomic<bool> databaseConnected{false};
  // The database version; 0 when unknown.
  std::atomic<uint32_t> dbLastVersion{0};
  std::atomic<uint32_t> dbCurrentVersion{0};

  // ---- The database object ----
  // Registers the database object (null unregisters it); not owned. main
  // creates it before the server thread starts; it lives until the process
  // ends.
  void setDatabase(PQTalDB* database) { database_.store(database); }
  // The registered object, or null.
  PQTalDB* databaseOrNull() const { return database_.load(); }
  // The registered object; throws std::logic_error when there is none.
  PQTalDB& database() const;

  // ---- The directory ----
  // Registers how the server reads the directory (null unregisters it);
  // not owned. Set at start-up by the host before the servant is ready.
  void setDirectoryReader(pqtal::DirectoryReader* reader) { directoryReader_.store(reader); }
  // The registered reader, or null when the server has none.
  pqtal::DirectoryReader* directoryReader() const { return directoryReader_.load(); }

  // ---- The statistics cache ----
  PQTalCache& cache() { return cache_; }

  // ---- Recording settings and client: whole values under the lock ----
  RecordingSettings recordingSettings() const PQTAL_EXCLUDES(recordingLock_);
  void setRecordingSettings(RecordingSettings settings) PQTAL_EXCLUDES(recordingLock_);
  RecordingClientState recordingClient() const PQTAL_EXCLUDES(recordingLock_);
  void setRecordingClient(RecordingClientState client) PQTAL_EXCLUDES(recordingLock_);

 private:
  std::atomic<PQTalDB*> database_{nullptr};
  std::atomic<pqtal::DirectoryReader*> directoryReader_{nullptr};
  PQTalCache cache_;
  mutable pqtal::Mutex recordingLock_;
  RecordingSettings recordingSettings_ PQTAL_GUARDED_BY(recordingLock_);
  RecordingClientState recordingClient_ PQTAL_GUARDED_BY(recordingLock_);
};

// The process's record, created before main runs; never destroyed, so
// threads still running while the process ends can read it. Reached only
// at the edges (see above).
ServerGlobals& serverGlobals();

#endif  // PQTAL_SERVER_CORE_SERVER_GLOBALS_H_
