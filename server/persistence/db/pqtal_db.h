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
// and hand it to the statement sink (by default the statement queue, whose
// writer thread runs it through query()). They never throw; a failure while
// building or queuing is logged as DORUR228.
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

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/string/bwstring.h"
#include "server/persistence/odbc/dsn_attribute.h"
#include "server/persistence/odbc/odbc_result.h"
#include "server/persistence/odbc/pq_voip_odbc.h"

class PQTalDB : public PQVoIPODBC {
 public:
  // Receives each queued statement text, in order. Must not take the
  // database lock. May throw (reported as DORUR228 by the producer).
  using StatementSink = std::function<void(const BvkStd::BWString& statement)>;

  // Data elements of updateData.
  static constexpr uint16_t kSaveFlagElement = 8;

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
  // The same with the row thrown away.
  OdbcResult query(const BvkStd::BWString& statement);

  // Connects (under the lock). On PostgreSQL the session is made to run
  // with standard_conforming_strings on, so that a backslash in a literal
  // is an ordinary character; when that cannot be ensured the connection
  // is dropped and 20 returned. Failure is logged as DORUR218.
  OdbcResult connectToDBServer();
  // Always 0.
  OdbcResult disconnectFromDBServer();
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

  // Queue one update of a call's data (elements 0 to 7, `value` is text)
  // or of a recording's save flag (element 8, `saveFlag`; `globalID` is
  // matched against dnRecordID). Other elements queue nothing.
  void updateData(uint32_t globalID, uint16_t element, const BvkStd::BWString& value,
                  uint16_t saveFlag = 0);
  // Queue one insert into PQTalStateLogToday.
  void insertAgentStateLog(uint32_t globalID, uint32_t stateStartTime, uint32_t stateStopTime,
                           const BvkStd::BWString& agentID,
                           const BvkStd::BWString& agentExtension, int32_t agentState,
                           int32_t reasonCode);
  // Queue the insert into PQTalCallLogToday (only when `endTime` is at or
  // after the midnight of `todayReference`), then the one into
  // PQTalCallLogWeek.
  void insertCallLog(uint32_t globalID, uint32_t deliveredTime, uint32_t establishedTime,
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
  // all of them or none. 0 also when the call has no rows; 34 after an
  // exception.
  OdbcResult deleteCall(uint32_t globalID);

  // Local midnight that starts the calendar day of `time` (seconds since
  // 1970; -1: now), taken from the calendar so that days of 23 or 25 hours
  // come out right.
  static uint32_t getMidnight(int64_t time = -1);

  // The time whose local day counts as "today" for the day tables; kept by
  // the daily cleanup. Until it is set, the current time.
  static void setTodayReference(uint32_t time);
  static uint32_t todayReference();

  // Where the producers put their statements. Empty (the default): the
  // process statement queue, CQueueDB::getInstance().
  void setStatementSink(StatementSink sink);

  // Serialises a caller's own multi-statement work with every other use of
  // the connection (recursive).
  std::recursive_mutex& lock() { return m_lock; }

 private:
  void putStatement(const BvkStd::BWString& statement);
  // Makes sure a PostgreSQL session has standard_conforming_strings on.
  OdbcResult ensureStandardStrings();

  std::recursive_mutex m_lock;
  // Guards m_sink only; never held while the sink runs.
  std::mutex m_sinkLock;
  StatementSink m_sink;
};

#endif  // PQTAL_SERVER_PERSISTENCE_DB_PQTAL_DB_H_
