// The server's settings: reading them from the registry into ServerGlobals
// and deriving the file paths from the installation directory.
//
// Keys below HKEY_LOCAL_MACHINE:
//   SOFTWARE\Brenvik\Pelloq TALVEN Server\Config   "Install directory",
//                                                  "Product Name"
//   SOFTWARE\Brenvik\Pelloq TALVEN Server\Setup    "IOR Hostname",
//     "OmniOrbUsePort", "Audio Directory", "Database User",
//     "Database Password", "Maximum Concurrent Recordings",
//     "Maximum Recording Harddrive Space Limit", the client access values
//     of client_access.h, and the statement journal's "Journal Sync Policy"
//     ("every request", the default; "every N ms"; "off"), "Journal Disk
//     Limit MB" (DWORD, default 1024) and "Journal Memory Limit MB" (DWORD,
//     default 64: the statements held in memory; more wait in the journal)
// A value that cannot be read counts as absent.
//
// Default database password: the program holds none. When "Database
// Password" is absent it is read from the installation's file
// <install>/config/database.default (one line, the Base64 text as the
// registry value would hold it). A file that every user may read or write
// is refused (MAJOR DORUR235) and no password is set. The password is never
// logged.
//
// For start-up, on the main thread, before other threads exist.

#ifndef PQTAL_SERVER_HOST_SERVER_SETTINGS_H_
#define PQTAL_SERVER_HOST_SERVER_SETTINGS_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "common/log/log.h"
#include "common/string/bpath.h"
#include "common/string/bwstring.h"
#include "server/core/server_globals.h"
#include "server/persistence/queue/journal_writer.h"

inline constexpr char16_t kConfigKeyPath[] = u"SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Config";
inline constexpr char16_t kSetupKeyPath[] = u"SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Setup";
inline constexpr uint32_t kDefaultOrbPort = 59003;
inline constexpr char16_t kDefaultDatabaseUser[] = u"XoeMKJWmpp";

// The files below the installation directory.
struct ServerPaths {
  BvkStd::BPath configFile;    // config/PQTalSvr.cfg
  BvkStd::BPath programLog;    // log/PQTalSvr.log
  BvkStd::BPath debugLog;      // log/PQTalSvr.dbg
  BvkStd::BPath messageFile;   // bin/PQTalSvr, the program itself
  std::string passwordFile;    // config/database.default
  std::string referenceFile;   // run/PQTalSvr.ior
  std::string spoolFile;       // data/PQTalSvr.spool
  std::string journalDirectory;  // data/journal
};
ServerPaths serverPaths(const BvkStd::BWString& installDirectory);

// Writes a start-up failure that happens before the log exists to the
// debugger output and to standard error.
void reportEarlyFailure(const char* text);

// Reads the Config key into `globals` (installDirectory, productName; an
// empty or missing name gives the default). False, after reporting the
// failure as an early failure, when the key cannot be opened or the
// installation directory is missing.
bool readConfigSettings(ServerGlobals& globals);

// Reads the Setup key into `globals`, writing the events of each value
// present to `log`. False when the key cannot be opened (early failure) or
// "IOR Hostname" is missing (FATAL DORUR100) or a client access value is
// unusable (FATAL DORUR111).
bool readSetupSettings(ServerGlobals& globals, BvkStd::BLog& log);

// The statement journal's settings from the Setup key: its directory from
// `paths`, the sync policy and the disk limit. A policy text that is not
// one of the three forms is reported to `log` and the default is used; a
// disk limit of 0 too.
JournalSettings readJournalSettings(const ServerPaths& paths, BvkStd::BLog& log);
// "Journal Memory Limit MB" in bytes: CQueueDB::kDefaultMemoryLimit when
// absent; 0 is reported to `log` and the default used.
size_t readJournalMemoryLimit(BvkStd::BLog& log);
// The policy of a "Journal Sync Policy" text; false when it is none of
// "every request", "every N ms" (N from 1 to 3600000) and "off" (case and
// surrounding blanks do not matter).
bool parseJournalSyncPolicy(const std::string& text, JournalSyncPolicy* policy,
                            std::chrono::milliseconds* interval);

// The default password from `path` (see above). Empty when the file is
// missing, refused or empty.
BvkStd::BWString readDefaultDatabasePassword(const std::string& path, BvkStd::BLog& log);

// A pause that tests shorten through an environment variable: the
// variable's value in milliseconds when it is a positive number,
// `fallback` otherwise.
std::chrono::milliseconds pauseFromEnvironment(const char* variable,
                                               std::chrono::milliseconds fallback);

#endif  // PQTAL_SERVER_HOST_SERVER_SETTINGS_H_
