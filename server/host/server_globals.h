// ServerGlobals: the server's process-wide settings and the handles of its
// shared objects, one record per process.
//
// `main` fills the settings from the registry before it starts any other
// thread; the other threads only read them, except for the fields marked
// below, which one thread each writes later and which are read without a
// lock (the flag is atomic).
//
// Shared state kept elsewhere, one per process as well: the statistics
// cache (server_cache.h), the statement queue (CQueueDB::getInstance), the
// retention days and today's reference time (PQTalDB's static members),
// the core objects (CDorurCritSection, CDorurCritSectionOther) and the
// database object as the request layer reaches it (server_database.h).
//
// Thread-safety: see above; nothing here takes a lock.

#ifndef PQTAL_SERVER_HOST_SERVER_GLOBALS_H_
#define PQTAL_SERVER_HOST_SERVER_GLOBALS_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/log/log.h"
#include "common/string/bwstring.h"

class PQTalDB;
namespace pqtal {
class RecordingClientLibrary;
}  // namespace pqtal

// The program version: 4.5.
inline constexpr uint32_t kServerMajorVersion = 4;
inline constexpr uint32_t kServerMinorVersion = 5;

// The name used when the registry names no product.
inline constexpr char16_t kDefaultProductName[] = u"Brenvik Pelloq TALVEN Server";

// The recording client component's state (written by the directory thread
// and the recording operations).
struct RecordingClientState {
  std::shared_ptr<pqtal::RecordingClientLibrary> library;  // null: not loaded
  bool loggedIn = false;
  int64_t loginTime = -1;
};

struct ServerGlobals {
  BvkStd::BWString productName;     // also service and event source name
  BvkStd::BWString configFilePath;  // <install>/config/PQTalSvr.cfg
  char16_t pathSeparator = u'/';
  BvkStd::BLog* log = nullptr;  // the one BNTEventLog, owned by main
  int32_t maxConcurrentRecordings = -1;  // -1 until known; also the directory thread
  int32_t diskSpaceLimitMB = -1;         // -1 until known; also the directory thread
  BvkStd::BWString installDirectory;
  BvkStd::BWString audioDirectory;  // also the directory thread
  RecordingClientState recordingClient;
  BvkStd::BWString iorHostname;  // empty: the ORB chooses
  uint32_t orbPort = 0;
  std::atomic<bool> databaseConnected{false};  // the server thread
  BvkStd::BWString databaseUser;
  BvkStd::BWString databasePassword;  // Base64 text as stored; never logged
  PQTalDB* database = nullptr;         // created by main, lives until the process ends
  // The database version (the server thread); 0 when unknown.
  std::atomic<uint32_t> dbLastVersion{0};
  std::atomic<uint32_t> dbCurrentVersion{0};
};

// The one record, created before main runs; never destroyed, so threads
// still running while the process ends can read it.
ServerGlobals& serverGlobals();

#endif  // PQTAL_SERVER_HOST_SERVER_GLOBALS_H_
