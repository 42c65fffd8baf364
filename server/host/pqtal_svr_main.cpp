// PQTalSvr: the recording and statistics server.
//
//   PQTalSvr            run (as a console program or as a systemd service)
//   PQTalSvr -v|-i|-u   version and installation state, install, remove
//
// Start-up reads the registry (server_settings.h), creates the log, the
// database object and the threads: periodic cleanup, database writer and,
// in foreground mode, the server thread (corba_server.h); in service mode
// the service framework starts the server thread. The program runs in
// foreground mode, with the console menu (console_menu.h), when debug level
// 5 is in the configured debug range, and as a service otherwise; a service
// start outside the service manager fails at once and the program shuts
// down.
//
// The database object is created here, before the threads, rather than by
// the server thread: the writer executes statements over it from its start
// (what the statement journal holds first), and the server thread
// connects it.
// The server thread's start-up (daily cleanup, highest global ID, cache)
// waits until those statements are written, through the database
// object's write barrier, which also holds back deleteCall, stopRecording
// and the expiry deletes until the statements queued before them are in.
//
// Durability: each statement of a request is appended to the statement
// journal <install>/data/journal and synced by the journal's policy before
// the request is answered (queue_db.h); a request whose statements the
// journal refuses answers a failure. The writer's commit mark (writer id
// kJournalWriterId) is the journal number of the last statement written,
// so after any stop, SIGKILL included, the next start replays exactly the
// entries above it, in order. A database restored to an older state has an
// older mark: the entries above it that are still in the journal (not yet
// cut) are replayed; older ones are gone from the journal and are not.
//
// Shutdown, after the menu or the service dispatcher has returned (both
// have stopped every running recording, their stop times written):
//   1. the server thread is stopped (no request arrives any more, so no
//      statement is queued behind the writer's back); start-up retries end;
//   2. the statement queue is stopped and the writer gets 15 seconds to
//      write what is queued; statements still queued then stay in the
//      journal, which the next start replays first;
//   3. the recording client is logged out and unloaded;
//   4. the database is disconnected; INFO DORUR301.
// The log and database objects stay until the process ends: the periodic
// cleanup thread is not joined and may still be using them.
//
// Signals: in foreground mode SIGINT and SIGTERM end the menu as 'Q' does;
// in service mode they are the service framework's controls.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "common/string/bwstring.h"
#include "platform/control_signals.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "server/core/event_codes.h"
#include "server/core/server_globals.h"
#include "server/host/console_menu.h"
#include "server/host/corba_server.h"
#include "server/host/dir_access_reader.h"
#include "server/host/periodic_cleanup.h"
#include "server/host/server_settings.h"
#include "server/host/service/bnt_event_log.h"
#include "server/host/service/dorur_nt_service.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/odbc/dsn_attribute.h"
#include "server/persistence/queue/db_writer_thread.h"
#include "server/persistence/queue/journal_writer.h"
#include "server/persistence/queue/odbc_statement_executor.h"
#include "server/persistence/queue/queue_db.h"
#include "server/request/dorur_crit_section.h"
#include "server/request/recording_client_loader.h"

using BvkStd::BNTEventLog;
using BvkStd::BWString;

namespace {

constexpr char16_t kLabel[] = u"main";
constexpr char16_t kDataSourceName[] = u"PQTalSvrDB";
constexpr auto kWriterWait = std::chrono::milliseconds(15000);
// After a spool the writer ends at once unless a statement is running.
constexpr auto kWriterWaitAfterSpool = std::chrono::milliseconds(5000);
constexpr auto kWriteBarrierWait = std::chrono::milliseconds(15000);
constexpr auto kServerThreadWait = std::chrono::milliseconds(10000);
// A high priority, as far as the process may raise its own.
constexpr int kHighPriorityNice = -10;

// Creates the database object with its data-source attributes and makes
// it the server's. It lives until the process ends.
PQTalDB& createDatabase(ServerGlobals& globals) {
  static PQTalDB* const database = new PQTalDB(kDataSourceName, globals.configFilePath);
  globals.databaseConnected = false;
  database->initDBServer();
  std::vector<DSNAttribute> attributes;
  // An empty setting removes the data source's value, so that a password
  // removed from the settings is not still sent from an earlier start.
  attributes.push_back(DSNAttribute{u"BVKUID", u"", globals.databaseUser});
  attributes.push_back(DSNAttribute{u"BVKPWD", u"", globals.databasePassword});
  database->setDSNOptAttr(kDataSourceName, attributes);
  // The producers' statements go to the process's statement queue, which
  // the writer thread empties into this same object.
  CQueueDB& queue = CQueueDB::getInstance();
  // A call's statements go together: one journal append and one sync.
  database->setStatementGroupSink(
      [&queue](const std::vector<BWString>& statements) { queue.put(statements); });
  // Synchronous statements on the same rows (deleteCall, stopRecording,
  // the expiry deletes) and the start-up reads wait until what was queued
  // before them is written, or answer their failure after this long.
  database->setWriteBarrier(
      [&queue] { return queue.waitUntilWritten(queue.writeMark(), kWriteBarrierWait); });
  globals.setDatabase(database);
  return *database;
}


// True when the writer has ended; false when it was left running.
bool stopWriter(std::thread& writer, std::future<int>& writerEnded, const std::string& spoolFile,
                BvkStd::BLog& log) {
  CQueueDB& queue = CQueueDB::getInstance();
  queue.stop();
  bool ended = writerEnded.wait_for(kWriterWait) == std::future_status::ready;
  if (!ended) {
    // Reported by the queue (DORUR234), with the number of statements.
    queue.spoolPending(spoolFile);
    ended = writerEnded.wait_for(kWriterWaitAfterSpool) == std::future_status::ready;
  }
  try {
    if (ended) {
      writer.join();
    } else {
      log.Debug(1, kLabel, u"The database writer is still running a statement; not waited for.\n");
      writer.detach();
    }
  } catch (const std::system_error&) {
    pqtal::ReportEvent(log, kLabel, pqtal::events::kWriterThreadNotDetached);
  }
  return ended;
}

void unloadRecordingClient(ServerGlobals& globals) {
  const RecordingClientState client = globals.recordingClient();
  if (!client.library) return;
  if (client.loggedIn && client.library->entryPoints().logout != nullptr) {
    client.library->entryPoints().logout();
  }
  globals.setRecordingClient(RecordingClientState{});
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: what a thread frees after a burst (the start-up's
  // second database connection reads a whole table) goes back to the
  // system instead of staying resident.
  pqtal::platform::ReturnFreedMemoryPromptly();
  // A peer that goes away must not end the process.
  pqtal::platform::IgnoreBrokenPipe();
  ServerGlobals& globals = serverGlobals();

  // 1. The log object; it stays until the process ends (see above).
  static BNTEventLog* const log = new BNTEventLog();
  globals.log = log;

  // 2., 3. Installation directory, product name and the paths.
  if (!readConfigSettings(globals)) return 1;
  const ServerPaths paths = serverPaths(globals.installDirectory);

  // 4. The log files and the event source.
  if (!log->Init(paths.configFile, paths.programLog, paths.debugLog, globals.productName,
                 paths.messageFile, 0, true)) {
    reportEarlyFailure("TALVEN Server: Error in initializing Log file\n");
    return 1;
  }
  // 5.
  pqtal::ReportEvent(*log, kLabel, pqtal::events::kProgramBegin,
                     static_cast<int32_t>(kServerMajorVersion),
                     static_cast<int32_t>(kServerMinorVersion));
  // 6.
  if (!pqtal::platform::SetProcessNiceness(kHighPriorityNice)) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kHighPriorityFailed,
                       static_cast<int32_t>(pqtal::platform::CurrentProcessId()));
  }
  // 7.
  if (!readSetupSettings(globals, *log)) return 1;
  // 8., 9.
  const BWString audioDirectory = globals.recordingSettings().audioDirectory;
  if (!audioDirectory.empty()) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kAudioDirectory, audioDirectory);
  }
  log->Debug(1, kLabel, u"IOR Hostname(%s)\n", globals.iorHostname);

  // 10., 11.
  BvkStd::DorurServiceActions actions;
  // Every running recording ends with its stop time written, before the
  // database disconnects.
  actions.stop_all_recordings = [] { CDorurCritSection::instance().stopAllRecordings(); };
  actions.disconnect_database = [&globals] {
    if (PQTalDB* database = globals.databaseOrNull()) database->disconnectFromDBServer();
  };
  BvkStd::dorurNTService service(
      *log, globals.productName, [](BvkStd::PauseGate&) { dorurCorbaServer(); },
      std::move(actions));
  std::vector<BWString> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  if (service.ParseStandardArgs(arguments)) {
    log->Debug(1, kLabel, u"Handled Arguments - Exiting...\n");
    return 0;
  }

  const bool foreground = log->IsEnabled(5);
  // Before any other thread exists, so that all of them inherit the mask.
  const pqtal::platform::UniqueFd stopSignals =
      foreground ? pqtal::platform::TakeStopSignals() : pqtal::platform::UniqueFd();

  PQTalDB& database = createDatabase(globals);
  // How the directory thread and the recording operations read the
  // directory; lives until the process ends, like the threads using it.
  static DirAccessReader* const directoryReader = new DirAccessReader();
  globals.setDirectoryReader(directoryReader);

  // 12. The periodic cleanup thread.
  try {
    std::thread cleanup([configFile = globals.configFilePath, &database] {
      dorurPeriodicCleanup(configFile, database, CDorurCritSection::instance());
    });
    try {
      cleanup.detach();
    } catch (const std::system_error&) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kCleanupThreadNotDetached);
      return 1;
    }
  } catch (const std::system_error&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kCleanupThreadNotStarted);
    return 1;
  }

  // 13. The statement journal: what it holds goes back into the queue (the
  // writer leaves out what its commit mark shows is written), read from the
  // journal as the writer gets on rather than loaded now, then the
  // statements of a spool file from a run without the journal, which move
  // into the journal. Then the database writer.
  const JournalSettings journalSettings = readJournalSettings(paths, *log);
  const size_t memoryLimit = readJournalMemoryLimit(*log);
  JournalContents journalContents;
  journalContents.load_entries = false;
  std::string journalError;
  static JournalWriter* const journal =
      JournalWriter::open(journalSettings, &journalContents, &journalError).release();
  if (journal == nullptr) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kJournalFailed, journalSettings.directory,
                       journalError);
    return 1;
  }
  pqtal::ReportEvent(*log, kLabel, pqtal::events::kJournalOpened, journalSettings.directory,
                     journalSyncPolicyText(journalSettings.policy, journalSettings.interval),
                     journalContents.entry_count, journal->diskBytes(),
                     journalSettings.disk_limit, static_cast<uint64_t>(memoryLimit));
  CQueueDB& queue = CQueueDB::getInstance();
  queue.setMemoryLimit(memoryLimit);
  queue.attachJournal(journal);
  queue.replayJournal(journalContents);
  journalContents = JournalContents();
  queue.loadSpool(paths.spoolFile);
  static OdbcStatementExecutor* const executor = new OdbcStatementExecutor(
      database, &database.lock(), OdbcStatementExecutor::kJournalWriterId);
  std::promise<int> writerResult;
  std::future<int> writerEnded = writerResult.get_future();
  std::thread writer;
  try {
    writer = std::thread([result = std::move(writerResult)]() mutable {
      result.set_value(dorurTalDBThread(*executor, CQueueDB::getInstance()));
    });
  } catch (const std::system_error&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kWriterThreadNotStarted);
    return 1;
  }

  // 14.
  if (foreground) {
    log->Debug(1, kLabel, u"Running %s as a foreground program...\n", globals.productName);
    try {
      std::thread server(dorurCorbaServer);
      try {
        server.detach();
      } catch (const std::system_error&) {
        pqtal::ReportEvent(*log, kLabel, pqtal::events::kServerThreadNotDetached);
        writer.detach();
        return 1;
      }
    } catch (const std::system_error&) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kServerThreadNotStarted);
      writer.detach();
      return 1;
    }
    consoleMenu(pqtal::platform::kStandardInput, stdout, stopSignals.get(),
                [] { CDorurCritSection::instance().dumpActiveRecordings(); });
    // The quit ends the running recordings as the service stop does.
    CDorurCritSection::instance().stopAllRecordings();
  } else {
    log->Debug(1, kLabel, u"Running Server as an NT Service\n");
    service.StartService();
  }

  // 15. Shutdown.
  stopCorbaServer();
  if (!waitForCorbaServerEnd(kServerThreadWait)) {
    log->Debug(1, kLabel, u"The server thread has not ended; going on.\n");
  }
  const bool writerStopped = stopWriter(writer, writerEnded, paths.spoolFile, *log);
  unloadRecordingClient(globals);
  if (globals.databaseConnected) database.disconnectFromDBServer();
  pqtal::ReportEvent(*log, kLabel, pqtal::events::kProgramEnd);
  if (!writerStopped) {
    // The writer is still inside the driver (its statements are spooled).
    // The libraries' exit handlers (OpenSSL's among them) would free what
    // that thread is using, so the process ends without running them.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
