// PQTalDB: the server's database layer. A PQVoIPODBC with one recursive
// lock and one operation per thing the server records or asks.
//
// The server holds exactly one, for the data source "PQTalSvrDB", shared by
// the request threads, the statement writer thread and the cleanup. Every
// statement that reaches the shared connection goes through query(), which
// holds the lock for that statement; operations that run several statements
// or fetch several rows hold it for their whole length (the lock is
// recursive, so their inner query() calls do not block).
//
//   PQTalDB db(u"PQTalSvrDB", cfgPath);
//   db.initDBServer();
//   while (db.connectToDBServer() != kOdbcSuccess) sleep(15);
//   std::vector<BvkStd::BWString> row;
//   OdbcResult rc = db.query(u"SELECT ...", row);   // one statement, locked
//
// The producers updateData, insertAgentStateLog and insertCallLog neither
// take the lock nor touch the connection: they format the statement text
// and hand it to the statement sink (in the server, the statement queue,
// whose writer thread runs it through query()). They never throw; a failure
// while building or queuing, or a missing sink, is logged as DORUR228.
//
// Text values reach SQL only through sqlLiteral (sql_literal.h).
//
// Lock order: callers may hold the core lock while calling in; the
// producers take the queue's lock and never the database lock, so the two
// are never held together.
//
// Results are those of odbc_result.h; nothing is thrown out of this class.

#ifndef PQTAL_SERVER_PERSISTENCE_DB_PQTAL_DB_H_
#define PQTAL_SERVER_PERSISTENCE_DB_PQTAL_DB_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/string/bwstring.h"
#include "platform/thread_annotations.h"
#include "server/persistence/db/log_records.h"
#include "server/persistence/odbc/dsn_attribute.h"
#include "server/persistence/odbc/odbc_result.h"
#include "server/persistence/odbc/pq_voip_odbc.h"

class PQTalCache;

class PQTalDB : public PQVoIPODBC {
 public:
  // Receives each queued statement text, in order. Must not take the
  // database lock. May throw (reported as DORUR228 by the producer).
  using StatementSink = std::function<void(const BvkStd::BWString& statement)>;
  // Receives the statements of one call together, in order (one or two:
  // insertCallLog's Today and Week inserts), so that they are queued and
  // made durable as one. Same rules as StatementSink; when it throws, none
  // of them may be queued.
  using StatementGroupSink = std::function<void(const std::vector<BvkStd::BWString>& statements)>;
  // Waits until every statement handed to the sink before the call has
  // reached the database or been rejected by its writer; false when that
  // did not happen within the barrier's own time limit. Must not take the
  // database lock.
  using WriteBarrier = std::function<bool()>;

  // The error text of the events of a synchronous statement that did not
  // run because the statements queued before it were not written in time.
  static constexpr char16_t kQueuedStatementsPending[] =
      u"the statements queued before it have not reached the database";

  // Data elements of updateData.
  static constexpr uint16_t kSaveFlagElement = 8;
  // The name of a data element in log lines ("wrap up data", ...,
  // "audio file save flag"; "unknown data element" for 9 and above).
  static const char16_t* dataElementName(uint32_t element);

  // Stores the data source and configuration file names (each left empty
  // when the given one is rejected by the base class). Not connected.
  PQTalDB(const BvkStd::BWString& dsnName, const BvkStd::BWString& cfgFile);
  PQTalDB(const PQTalDB&) = delete;
  PQTalDB& operator=(const PQTalDB&) = delete;
  ~PQTalDB() override;

  // Runs one statement (or fetches the next row with an empty statement)
  // under the lock; the row protocol of PQVoIPODBC::query.
  OdbcResult query(const BvkStd::BWString& statement,
                   std::vector<BvkStd::BWString>& row) override;
  // The same, with values longer than the column buffer read as
  // `longValues` says.
  OdbcResult query(const BvkStd::BWString& statement, std::vector<BvkStd::BWString>& row,
                   OdbcLongValues longValues);
  // The same with the row thrown away.
  OdbcResult query(const BvkStd::BWString& statement);

  // Connects (under the lock). On PostgreSQL the session is made to run
  // with standard_conforming_strings on, so that a backslash in a literal
  // is an ordinary character; when that cannot be ensured the connection
  // is dropped and 20 returned. Failure is logged as DORUR218.
  OdbcResult connectToDBServer();
  // Always 0.
  OdbcResult disconnectFromDBServer();
  // Whether the shared connection is open (under the lock).
  bool isConnected();
  // PQVoIPODBC::connect followed by the PostgreSQL session check above;
  // also used when query() reconnects by itself.
  OdbcResult connect() override;
  // Reads the data source's "Database" value into the DB name. 0; 7 when
  // the data source's key cannot be opened; 9 when the value is missing.
  OdbcResult initDBServer();
  // Logs the attributes (password masked) and stores them as
  // PQVoIPODBC::setDSNOptAttr does.
  OdbcResult setDSNOptAttr(const BvkStd::BWString& dsnName,
                           const std::vector<DSNAttribute>& attributes) override;

  // Set the connection's auto-commit off / on, after logging the driver's
  // transaction capability. Nothing changes when the driver has no
  // transactions or there is no connection.
  void turnOffAutoCommit();
  void turnOnAutoCommit();

  // The highest global identifier in PQTalCallLogWeek and
  // PQTalStateLogToday (0 for empty tables). Returns the code of the last
  // read (0, or 36 without a row); on failure `globalID` is 0.
  OdbcResult getGlobalID(uint32_t& globalID);

  // The three producers return false when a statement could not be queued
  // (reported as DORUR228: the sink threw, e.g. the statement journal
  // refused it, or there is no sink); true otherwise.
  //
  // Queue one update of a call's data (elements 0 to 7, `value` is text)
  // or of a recording's save flag (element 8, `saveFlag`; `globalID` is
  // matched against dnRecordID). Other elements queue nothing.
  bool updateData(uint32_t globalID, uint16_t element, const BvkStd::BWString& value,
                  uint16_t saveFlag = 0);
  // Queue one insert into PQTalStateLogToday.
  bool insertAgentStateLog(uint32_t globalID, uint32_t stateStartTime, uint32_t stateStopTime,
                           const BvkStd::BWString& agentID,
                           const BvkStd::BWString& agentExtension, int32_t agentState,
                           int32_t reasonCode);
  // Queue the insert into PQTalCallLogToday (only when `endTime` is at or
  // after the midnight of `todayReference`), then the one into
  // PQTalCallLogWeek.
  bool insertCallLog(uint32_t globalID, uint32_t deliveredTime, uint32_t establishedTime,
                     uint32_t endTime, const BvkStd::BWString& userID, uint32_t userType,
                     const BvkStd::BWString& userExtension, const BvkStd::BWString& userTeam,
                     const BvkStd::BWString& userWorkflowGroup, uint32_t callID,
                     uint32_t callAnswered, uint32_t callDirection, uint32_t callQueueID,
                     const BvkStd::BWString& callWrapupData,
                     const BvkStd::BWString& calledPartyName,
                     const BvkStd::BWString& calledPartyNumber,
                     const BvkStd::BWString& callingPartyName,
                     const BvkStd::BWString& callingPartyNumber,
                     const BvkStd::BWString& enterpriseCallData,
                     const BvkStd::BWString& enterpriseCallHistory,
                     const BvkStd::BWString& genericCallData);

  // Deletes every row of the call from the four tables in one transaction:
  // all of them or none, after the statements queued before it (write
  // barrier). 0 also when the call has no rows; 34 after an exception; 13
  // when the queued statements were not written in time (DORUR225).
  OdbcResult deleteCall(uint32_t globalID);

  // ---- Housekeeping (pqtal_db_housekeeping.cpp) ----
  // Empties the statistics cache and refills it from the Today tables,
  // holding the lock throughout. 0 on success (29/36 count as 0).
  OdbcResult prePopulateCache(PQTalCache& cache);
  // Appends global ID and audio file name of every expired recording.
  OdbcResult getExpiredAudioFiles(std::vector<BvkStd::BWString>& list);
  OdbcResult deleteExpiredAudioFilesData();
  OdbcResult deleteExpiredDBData();
  // The stored date (YYYYMMDD) of the last daily cleanup; 0 when unknown.
  OdbcResult getLastCleanup(uint32_t& lastCleanup);
  OdbcResult updateLastCleanup(uint32_t lastCleanup);
  // User IDs of recorded calls whose recording rows lack a user name.
  OdbcResult getEmptyIDsRecordLog(std::vector<BvkStd::BWString>& userIDs);
  // Queues the fill-in of the missing user names of one user's recordings.
  void updateRecordingsName(const BvkStd::BWString& userID, const BvkStd::BWString& userName);
  // Retention settings ("Number of Days to Save" / "to Expire"; defaults 7
  // and 30), written by the periodic cleanup, read by the expiry
  // statements. The save time is the local midnight (days to save - 1)
  // calendar days before the day of todayReference(), the expire time the
  // same for days to expire.
  void setRetentionDays(uint32_t daysToSave, uint32_t daysToExpire);
  uint32_t daysToSave() const;
  uint32_t daysToExpire() const;

  // ---- Recording log and log reads (pqtal_db_logs.cpp) ----
  // Insert the row of a recording that has just started (stop time 0, save
  // flag 0), synchronously. 29 and 36 count as 0; a failure is reported as
  // DORUR224 and its code returned.
  OdbcResult insertRecordLog(uint32_t globalID, uint32_t recordStartTime,
                             const BvkStd::BWString& userName, const BvkStd::BWString& userTeam,
                             const BvkStd::BWString& initiatorID, int32_t initiatorType,
                             uint32_t recordID, const BvkStd::BWString& audioFile);
  // Set the stop time of one recording, synchronously; a row that does not
  // exist is no failure. Failures: DORUR223.
  OdbcResult stopRecording(uint32_t globalID, uint32_t recordID, uint32_t recordStartTime,
                           uint32_t recordStopTime);
  // Queue the update of one recording's save flag. 0; 34 when building or
  // queuing throws (reported as DORUR228).
  OdbcResult saveRecording(uint32_t globalID, uint32_t recordStartTime, uint32_t recordID,
                           int16_t saveFlag);
  // The reads append one record per accepted row to the list, in the order
  // of the statement's ORDER BY, holding the lock from the first to the
  // last fetch. A filter that is not set adds no condition: global ID 0,
  // date 0, an empty text, user type 0xFFFFFFFF, a save flag other than 0
  // and 1. A date keeps the rows of that local calendar day. 0 when every
  // row was read (also none); otherwise the failing code (DORUR222), with
  // the rows read before it kept; 34 after an exception.
  OdbcResult getCallLog(uint32_t filterGID, uint32_t filterDate, const BvkStd::BWString& filterUID,
                        uint32_t filterUType, const BvkStd::BWString& filterExtension,
                        const BvkStd::BWString& filterTeam, std::vector<CallLogRow>& calls);
  // The state table holds the current day only: the date is not used.
  OdbcResult getAgentStateLog(uint32_t filterGID, uint32_t filterDate,
                              const BvkStd::BWString& filterAID,
                              const BvkStd::BWString& filterExtension,
                              std::vector<AgentStateRow>& states);
  // With a date, running recordings are left out; with save flag 0 or 1
  // too. Save flag 1 with a date keeps the kept recordings of that week day
  // of every week still stored.
  OdbcResult getRecordLog(uint32_t filterGID, uint32_t filterDate,
                          const BvkStd::BWString& filterIID, int32_t filterSaveFlag,
                          std::vector<RecordLogRow>& recordings);

  // The local week day (0 Sunday to 6 Saturday) of `time`.
  static uint32_t getWeekDay(uint32_t time);

  // Local midnight that starts the calendar day of `time` (seconds since
  // 1970; -1: now), taken from the calendar so that days of 23 or 25 hours
  // come out right.
  static uint32_t getMidnight(int64_t time = -1);
  // The same local wall-clock time `days` calendar days after the day of
  // `time` (before it when negative): a day of 23 or 25 hours counts as one
  // day. A wall-clock time that the target day lacks (in the hour the
  // clocks skip) is moved on by that hour. Kept within 0 .. 2^32 - 1.
  static uint32_t addLocalDays(uint32_t time, int32_t days);

  // The time whose local day counts as "today" for the day tables; kept by
  // the daily cleanup. Until it is set (or after it is set to 0), the
  // current time.
  void setTodayReference(uint32_t time);
  uint32_t todayReference() const;

  // Where the producers put their statements (the server passes its
  // statement queue). Until one is set, producing a statement fails with
  // DORUR228.
  void setStatementSink(StatementSink sink) PQTAL_EXCLUDES(m_sinkLock);
  // The same with the statements of a call handed over together (the
  // server's sink: one journal append and sync per request). Replaces a
  // sink set by setStatementSink, and the other way round.
  void setStatementGroupSink(StatementGroupSink sink) PQTAL_EXCLUDES(m_sinkLock);

  // What the synchronous statements on rows that queued statements write
  // (deleteCall, stopRecording, the expiry deletes) wait for first, so
  // that they never run ahead of statements queued before them. Without
  // one they run at once.
  void setWriteBarrier(WriteBarrier barrier) PQTAL_EXCLUDES(m_sinkLock);
  // Runs the barrier: true when every statement queued so far is written
  // or rejected (also without a barrier). The caller must not hold the
  // database lock, which the writer needs.
  bool waitForQueuedStatements() PQTAL_EXCLUDES(m_sinkLock);

  // Serialises a caller's own multi-statement work with every other use of
  // the connection (recursive).
  std::recursive_mutex& lock() { return m_lock; }

 private:
  void putStatement(const BvkStd::BWString& statement) PQTAL_EXCLUDES(m_sinkLock);
  void putStatements(const std::vector<BvkStd::BWString>& statements) PQTAL_EXCLUDES(m_sinkLock);
  // Makes sure a PostgreSQL session has standard_conforming_strings on.
  OdbcResult ensureStandardStrings();

  std::recursive_mutex m_lock;
  // Guards m_sink only; never held while the sink runs.
  pqtal::Mutex m_sinkLock;
  StatementGroupSink m_sink PQTAL_GUARDED_BY(m_sinkLock);
  WriteBarrier m_barrier PQTAL_GUARDED_BY(m_sinkLock);
  // The time whose local day is "today"; 0 while the daily cleanup has not
  // set it.
  std::atomic<uint32_t> m_todayReference{0};
  std::atomic<uint32_t> m_daysToSave{7};
  std::atomic<uint32_t> m_daysToExpire{30};
};

#endif  // PQTAL_SERVER_PERSISTENCE_DB_PQTAL_DB_H_
