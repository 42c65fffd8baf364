// dorurLDAPThread: the directory thread, started by the server thread once
// its object is ready, with the stringified object reference.
//
// It publishes the reference as the directory's service entry "Pelloq
// Talven Server", retrying until the directory accepts it; then completes
// the recording settings the registry left open (audio directory,
// recording limit, disk-space limit) from the directory or their
// fallbacks, loads and logs in to the recording client, runs the one-time
// record-name upgrade of a database just upgraded to version 5, closes the
// directory connection and ends.
//
// The pause between registration attempts is 10 seconds; the environment
// variable PQTAL_DIRECTORY_RETRY_MS (milliseconds) replaces it, for tests.
// When the server stops, the thread gives up: it ends after the attempt
// running at that moment, and loads no recording client any more.

#ifndef PQTAL_SERVER_HOST_LDAP_THREAD_H_
#define PQTAL_SERVER_HOST_LDAP_THREAD_H_

#include <chrono>
#include <functional>

#include "common/string/bwstring.h"

struct ServerGlobals;
namespace pqtal {
class DirectoryReader;
}

// The service entry the server publishes its reference under.
inline constexpr char16_t kDirectoryServiceName[] = u"Pelloq Talven Server";

// The registry value (Setup key) that records the record-name upgrade.
inline constexpr char16_t kRecordNameUpgradeValue[] = u"Upgrade DB for Record Name";

// The pause between registration attempts (see above).
std::chrono::milliseconds directoryRetryPause();

// Publishes `objectReference` as the service entry: true when the
// directory took it; otherwise `error` says why.
bool registerService(const BvkStd::BWString& objectReference, BvkStd::BWString& error);

// Waits the given time; false (at once) when the server is stopping.
using PauseUnlessStopping = std::function<bool(std::chrono::milliseconds)>;

// The thread's work on `globals`, reading the directory through `reader`,
// pausing `retryPause` through `pause` between attempts.
int runDirectoryThread(ServerGlobals& globals, pqtal::DirectoryReader& reader,
                       const BvkStd::BWString& objectReference,
                       std::chrono::milliseconds retryPause, const PauseUnlessStopping& pause);

// The thread function: runDirectoryThread on the process's record with its
// registered reader.
int dorurLDAPThread(const BvkStd::BWString& objectReference, const PauseUnlessStopping& pause);

#endif  // PQTAL_SERVER_HOST_LDAP_THREAD_H_
