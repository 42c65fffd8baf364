#include "server/host/corba_server.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "dorurInterface.hh"
#include "idl/giop_limits.h"
#include "platform/thread_annotations.h"
#include "server/core/event_codes.h"
#include "server/core/server_globals.h"
#include "server/host/client_access.h"
#include "server/host/dir_access.h"
#include "server/host/ldap_thread.h"
#include "server/host/orb_arguments.h"
#include "server/host/orb_trace_level.h"
#include "server/host/reference_file.h"
#include "server/host/server_settings.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/dorur_crit_section_other.h"
#include "server/request/dorur_interface_impl.h"

using BvkStd::BLog;
using BvkStd::BWString;

namespace {

constexpr char16_t kLabel[] = u"dorurCorbaServer";

// The servant's object key: the same in every run, so that the object
// reference does not change across restarts on a fixed port.
constexpr CORBA::ULong kObjectKeyHi = 0x50515461;   // "PQTa"
constexpr CORBA::ULong kObjectKeyMed = 0x6C537672;  // "lSvr"
constexpr CORBA::ULong kObjectKeyLo = 1;

// The server thread's state as the stopping side sees it.
struct ServerThreadState {
  pqtal::Mutex mutex;
  std::condition_variable changed;
  bool stopRequested PQTAL_GUARDED_BY(mutex) = false;
  bool running PQTAL_GUARDED_BY(mutex) = false;  // between the thread's start and its return
  CORBA::BOA_var servingBoa PQTAL_GUARDED_BY(mutex);  // set while in impl_is_ready
};

ServerThreadState& threadState() {
  // Never destroyed: the thread may still run while the process ends.
  static ServerThreadState* const state = new ServerThreadState();
  return *state;
}

// Sleeps `pause`; false when a stop was requested before or during it.
bool pauseUnlessStopping(std::chrono::milliseconds pause) {
  ServerThreadState& state = threadState();
  const auto deadline = std::chrono::steady_clock::now() + pause;
  pqtal::MutexLock lock(state.mutex);
  while (!state.stopRequested) {
    if (lock.waitUntil(state.changed, deadline) == std::cv_status::timeout) break;
  }
  return !state.stopRequested;
}

// Marks the thread as returned on every path out of dorurCorbaServer.
class RunningMark {
 public:
  RunningMark() { set(true); }
  ~RunningMark() { set(false); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  static void set(bool running) {
    ServerThreadState& state = threadState();
    pqtal::MutexLock lock(state.mutex);
    state.running = running;
    state.changed.notify_all();
  }
};

void readDatabaseVersion(ServerGlobals& globals, PQTalDB& database, BLog& log) {
  std::vector<BWString> row;
  const OdbcResult rc =
      database.query(u"select dnLastVersion, dnCurrentVersion from PQTalDBVersion", row);
  if (rc == kOdbcSuccess && row.size() >= 2) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kDatabaseVersion, row[0], row[1]);
    globals.dbLastVersion = static_cast<uint32_t>(std::strtoul(row[0].ToUTF8(), nullptr, 10));
    globals.dbCurrentVersion = static_cast<uint32_t>(std::strtoul(row[1].ToUTF8(), nullptr, 10));
  } else {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kDatabaseVersionUnknown);
    globals.dbLastVersion = 0;
    globals.dbCurrentVersion = 0;
  }
}

// Steps up to a filled cache; false when a stop came first.
bool prepareData(ServerGlobals& globals, PQTalDB& database, BLog& log,
                 std::chrono::milliseconds retry) {
  CDorurCritSection& core = CDorurCritSection::instance();
  log.Debug(1, kLabel, u"Connecting to database as User [%s]\n", globals.databaseUser);
  // The writer thread shares this connection and opens it as soon as it
  // starts, to read its commit mark; a connection it opened is kept rather
  // than replaced by a second one.
  while (!database.isConnected() && database.connectToDBServer() != kOdbcSuccess) {
    if (!pauseUnlessStopping(retry)) return false;
  }
  globals.databaseConnected = true;
  readDatabaseVersion(globals, database, log);

  // The statements spooled at the last shutdown go in first: the cleanup
  // below empties the day tables, the highest global ID and the cache are
  // read from what is stored.
  while (!database.waitForQueuedStatements()) {
    log.Debug(1, kLabel, u"Waiting for the statements of the last run to be written.\n");
    if (!pauseUnlessStopping(std::chrono::milliseconds(100))) return false;
  }

  pqtal::ReportEvent(log, kLabel, pqtal::events::kDailyCleanupStarted);
  try {
    core.cleanupDaily(true);
  } catch (...) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kDailyCleanupException);
  }
  pqtal::ReportEvent(log, kLabel, pqtal::events::kDailyCleanupComplete);

  pqtal::ReportEvent(log, kLabel, pqtal::events::kGlobalIdReadStarted);
  for (;;) {
    short result;
    try {
      result = CDorurCritSectionOther::instance().getGlobalIDfromDB(database);
    } catch (...) {
      result = -1;
    }
    if (result == 0) break;
    pqtal::ReportEvent(log, kLabel, pqtal::events::kGlobalIdReadFailed);
    if (!pauseUnlessStopping(retry)) return false;
  }
  pqtal::ReportEvent(log, kLabel, pqtal::events::kGlobalIdReadComplete);

  pqtal::ReportEvent(log, kLabel, pqtal::events::kCachePopulationStarted);
  while (database.prePopulateCache(globals.cache()) != kOdbcSuccess) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kCachePopulationFailed);
    if (!pauseUnlessStopping(retry)) return false;
  }
  pqtal::ReportEvent(log, kLabel, pqtal::events::kCachePopulationComplete);
  return true;
}

// Destroys what was set up, ignoring the ORB's complaints: the thread is
// ending either way. A servant made ready is disposed of through the BOA,
// which then deletes it.
void destroyOrb(CORBA::ORB_var& orb, CORBA::BOA_var& boa, CDorurInterfaceImpl* readyServant) {
  try {
    if (readyServant != nullptr) readyServant->_dispose();
  } catch (const CORBA::Exception&) {
  }
  try {
    if (!CORBA::is_nil(boa)) boa->destroy();
  } catch (const CORBA::Exception&) {
  }
  try {
    if (!CORBA::is_nil(orb)) orb->destroy();
  } catch (const CORBA::Exception&) {
  }
}

}  // namespace

std::chrono::milliseconds startupRetryPause() {
  return pauseFromEnvironment("PQTAL_STARTUP_RETRY_MS", std::chrono::milliseconds(15000));
}

int dorurCorbaServer() {
  RunningMark running;
  ServerGlobals& globals = serverGlobals();
  BLog& log = *globals.log;
  log.Debug(1, kLabel, u"ENTRY\n");
  {
    // The directory client writes its diagnostics to the server's log; its
    // result does not matter to the server.
    BWString error;
    dir_access::ResetLog(&log, error);
  }

  PQTalDB* database = globals.databaseOrNull();
  if (database == nullptr || !prepareData(globals, *database, log, startupRetryPause())) {
    log.Debug(1, kLabel, u"END\n");
    return 0;
  }

  if (!globals.iorHostname.empty()) {
    // Published through the ORB's endpoint options (orb_arguments.h); the
    // environment variable itself would also move the listening socket.
    log.Debug(1, kLabel, u"setting OMNIORB_USEHOSTNAME=[%s]\n", globals.iorHostname);
  }
  omniORB::traceLevel = static_cast<CORBA::ULong>(orbTraceLevel(log));
  if (globals.orbPort > 0) {
    log.Debug(1, kLabel, u"setting omniOrbUsePort (-BOAiiop_port) = %d\n",
              static_cast<int32_t>(globals.orbPort));
  }
  // Who may connect, TLS, and the limits on connections and threads.
  std::vector<std::string> arguments = applyClientAccess(
      translateOrbArguments(serverOrbArguments(globals.orbPort), globals.iorHostname.ToUTF8()),
      globals.clientAccess, globals.iorHostname.ToUTF8());
  configureServerTls(globals.clientAccess.tls);
  // Long log answers exceed the ORB's default message limit.
  arguments.push_back("-ORBgiopMaxMsgSize");
  arguments.push_back(pqtal::kGiopMaxMessageBytes);
  if (log.IsEnabled(1)) {
    std::string text;
    for (const std::string& argument : arguments) text += " " + argument;
    log.Debug(1, kLabel, u"ORB arguments:%S\n", text);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  CORBA::ORB_var orb;
  CORBA::BOA_var boa;
  CDorurInterfaceImpl* servant = nullptr;  // once ready, the BOA's to dispose of
  BWString reference;
  try {
    orb = CORBA::ORB_init(argc, argv.data(), "omniORB2");
    installConnectionLimits(globals.clientAccess, log);
    boa = orb->BOA_init(argc, argv.data(), "omniORB2_BOA");
    omniOrbBoaKey key;
    key.hi = kObjectKeyHi;
    key.med = kObjectKeyMed;
    key.lo = kObjectKeyLo;
    auto created = std::make_unique<CDorurInterfaceImpl>(key);
    created->_obj_is_ready(boa);
    servant = created.release();
    dorurInterface_var object = servant->_this();
    CORBA::String_var text = orb->object_to_string(object);
    reference.FromUTF8(text.in());
    pqtal::ReportEvent(log, kLabel, pqtal::events::kObjectReference, reference);
    std::string error;
    const std::string path = serverPaths(globals.installDirectory).referenceFile;
    if (!writeReferenceFile(path, text.in(), error)) {
      pqtal::ReportEvent(log, kLabel, pqtal::events::kReferenceFileNotWritten, path, error);
    }
  } catch (const CORBA::Exception&) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kOrbConfigurationFailed);
    destroyOrb(orb, boa, servant);
    log.Debug(1, kLabel, u"END\n");
    return 0;
  }

  try {
    std::thread directory([reference] { dorurLDAPThread(reference, pauseUnlessStopping); });
    directory.detach();
  } catch (const std::system_error&) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kDirectoryThreadNotStarted);
    log.Debug(1, kLabel, u"END\n");
    return 0;
  }

  {
    ServerThreadState& state = threadState();
    pqtal::MutexLock lock(state.mutex);
    if (state.stopRequested) {
      destroyOrb(orb, boa, servant);
      log.Debug(1, kLabel, u"END\n");
      return 0;
    }
    state.servingBoa = CORBA::BOA::_duplicate(boa.in());
  }
  bool served = true;
  try {
    boa->impl_is_ready();
  } catch (const CORBA::Exception&) {
    served = false;
  }
  {
    ServerThreadState& state = threadState();
    pqtal::MutexLock lock(state.mutex);
    state.servingBoa = CORBA::BOA::_nil();
    state.changed.notify_all();
  }
  if (served) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kOrbLoopReturned);
    destroyOrb(orb, boa, servant);
    return 0;
  }
  pqtal::ReportEvent(log, kLabel, pqtal::events::kOrbReadyFailed);
  destroyOrb(orb, boa, servant);
  log.Debug(1, kLabel, u"END\n");
  return 0;
}

namespace {

// Shuts the serving BOA down, if there is one. Called without the state's
// lock: the BOA's shutdown may wait for the serving thread, which takes it.
void shutdownServingBoa() {
  CORBA::BOA_var boa;
  {
    ServerThreadState& state = threadState();
    pqtal::MutexLock lock(state.mutex);
    if (CORBA::is_nil(state.servingBoa)) return;
    boa = CORBA::BOA::_duplicate(state.servingBoa.in());
  }
  try {
    boa->impl_shutdown();
  } catch (const CORBA::Exception&) {
  }
}

}  // namespace

void stopCorbaServer() {
  {
    ServerThreadState& state = threadState();
    pqtal::MutexLock lock(state.mutex);
    state.stopRequested = true;
    state.changed.notify_all();
  }
  shutdownServingBoa();
}

bool waitForCorbaServerEnd(std::chrono::milliseconds limit) {
  ServerThreadState& state = threadState();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      pqtal::MutexLock lock(state.mutex);
      const auto now = std::chrono::steady_clock::now();
      if (!state.running) return true;
      if (now >= deadline) return false;
      lock.waitUntil(state.changed, now + std::min<std::chrono::steady_clock::duration>(
                                              deadline - now, std::chrono::milliseconds(200)));
      if (!state.running) return true;
    }
    // A shutdown that came just before the BOA began to block can be
    // missed by it: ask again now and then until the thread has returned.
    shutdownServingBoa();
  }
}
