#include "server/persistence/db/pqtal_db.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/log/log.h"
#include "common/string/format.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/sql_literal.h"
#include "server/persistence/odbc/dsn_registry.h"

using BvkStd::BLog;
using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr int32_t kLevelEntry = 1;
constexpr int32_t kLevelDetail = 2;
constexpr int32_t kLevelDb = 50;
constexpr int32_t kLevelDbDetail = 51;

BLog* logger() { return BLog::GetDefault(); }

struct DataElement {
  const char16_t* logName;
  const char16_t* column;  // null: not a column of the call tables
};

constexpr DataElement kDataElements[] = {
    {u"wrap up data", u"dcCallWrapupData"},
    {u"called party name", u"dcCalledPartyName"},
    {u"called party number", u"dcCalledPartyNumber"},
    {u"calling party name", u"dcCallingPartyName"},
    {u"calling party number", u"dcCallingPartyNumber"},
    {u"enterprise call data", u"dcEnterpriseCallData"},
    {u"enterprise call history", u"dcEnterpriseCallHistory"},
    {u"other call data", u"dcGenericCallData"},
    {u"audio file save flag", nullptr},
};


std::tm localTime(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// A maximum read back from the database as an unsigned 32-bit number. An
// empty value (MAX over no rows) is 0; so is anything that does not fit,
// which `overflow` reports.
uint32_t parseMaximum(const BWString& text, bool& overflow) {
  overflow = false;
  if (text.empty()) return 0;
  const std::string digits = text.ToUTF8();
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    overflow = true;
    return 0;
  }
  return value;
}

}  // namespace

const char16_t* PQTalDB::dataElementName(uint32_t element) {
  return element < std::size(kDataElements) ? kDataElements[element].logName
                                            : u"unknown data element";
}

PQTalDB::PQTalDB(const BWString& dsnName, const BWString& cfgFile) {
  setDSNName(dsnName);
  setCfgFile(cfgFile);
}

PQTalDB::~PQTalDB() {
  // Runs before the base destructor disconnects; take the lock so that a
  // statement still running on another thread finishes first.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  disconnect();
}

OdbcResult PQTalDB::query(const BWString& statement, std::vector<BWString>& row) {
  return query(statement, row, OdbcLongValues::kFail);
}

OdbcResult PQTalDB::query(const BWString& statement, std::vector<BWString>& row,
                          OdbcLongValues longValues) {
  static constexpr char16_t kLabel[] = u"PQTalDB::query";
  BLog* log = logger();
  log->Debug(kLevelEntry, kLabel, u"ENTRY\n");
  log->Debug(kLevelDetail, kLabel, u"sStatement = <%s>\n", statement);
  OdbcResult result;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    log->Debug(kLevelEntry, kLabel, u"Entered critical section\n");
    result = PQVoIPODBC::query(statement, row, longValues);
  }
  log->Debug(kLevelEntry, kLabel, u"Left critical section\n");
  log->Debug(kLevelEntry, kLabel, u"END\n");
  return result;
}

OdbcResult PQTalDB::query(const BWString& statement) {
  std::vector<BWString> row;
  return query(statement, row);
}

OdbcResult PQTalDB::connect() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  OdbcResult result = PQVoIPODBC::connect();
  if (result == kOdbcSuccess) result = ensureStandardStrings();
  return result;
}

OdbcResult PQTalDB::ensureStandardStrings() {
  static constexpr char16_t kLabel[] = u"PQTalDB::ensureStandardStrings";
  SQLCHAR dbms[64] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(m_hDbc.get(), SQL_DBMS_NAME, dbms, sizeof dbms, &length)) ||
      std::string(reinterpret_cast<const char*>(dbms)) != "PostgreSQL") {
    return kOdbcSuccess;
  }
  // Reads the setting and closes the result set again.
  auto isOn = [this]() {
    std::vector<BWString> row;
    OdbcResult rc = PQVoIPODBC::query(u"SHOW standard_conforming_strings", row);
    const bool on = rc == kOdbcSuccess && !row.empty() && row[0] == u"on";
    while (rc == kOdbcSuccess) rc = PQVoIPODBC::query(u"", row);
    return on;
  };
  if (isOn()) return kOdbcSuccess;
  logger()->Debug(kLevelDb, kLabel, u"standard_conforming_strings is off, setting it on\n");
  std::vector<BWString> row;
  PQVoIPODBC::query(u"SET standard_conforming_strings = on", row);
  if (isOn()) return kOdbcSuccess;
  // Literals would be read with backslash escapes: refuse the connection
  // rather than let a value end its literal.
  pqtal::ReportEvent(*logger(), kLabel, pqtal::events::kStandardStringsUnavailable);
  disconnect();
  return kOdbcConnectFailed;
}

OdbcResult PQTalDB::connectToDBServer() {
  static constexpr char16_t kLabel[] = u"PQTalDB::connectToDBServer";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"Begin.\n");
  const OdbcResult result = connect();
  if (result != kOdbcSuccess) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kDatabaseConnectFailed,
                       odbcResultMessage(result));
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code(%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::disconnectFromDBServer() {
  static constexpr char16_t kLabel[] = u"PQTalDB::disconnectFromDBServer";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"Begin.\n");
  OdbcResult result;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    result = disconnect();
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code(%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

bool PQTalDB::isConnected() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return getConnectionHandle() != nullptr;
}

OdbcResult PQTalDB::initDBServer() {
  static constexpr char16_t kLabel[] = u"PQTalDB::initDBServer";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"Begin.\n");
  log->Debug(kLevelDb, kLabel, u"Get DB Name from registry\n");
  OdbcResult result = kOdbcSuccess;
  const BWString keyPath = DsnRegistryKey::keyPath(m_sDSNName);
  DsnRegistryKey key;
  if (key.open(m_sDSNName, false) != 0) {
    log->Debug(kLevelDb, kLabel, u"Unable to read registry key:  (HKEY_LOCAL_MACHINE\\%s)\n",
               keyPath);
    result = kOdbcRegOpenFailed;
  } else {
    BWString database;
    if (key.readString(u"Database", database) != 0) {
      log->Debug(kLevelDb, kLabel,
                 u"Unable to read registry entry:  (HKEY_LOCAL_MACHINE\\%s\\Database)\n", keyPath);
      result = kOdbcRegReadFailed;
    }
    setDBName(database);
    log->Debug(kLevelDbDetail, kLabel, u"Database Value = (%s).\n", database);
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code(%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::setDSNOptAttr(const BWString& dsnName,
                                  const std::vector<DSNAttribute>& attributes) {
  static constexpr char16_t kLabel[] = u"PQTalDB::setDSNOptAttr";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"Begin DSN(%s).\n", dsnName);
  if (log->IsEnabled(kLevelDb)) {
    for (size_t i = 0; i < attributes.size(); ++i) {
      log->Debug(kLevelDb, kLabel, u"aAttr[%d] = {regName=(%s), regValue=(%s)}\n",
                 static_cast<int32_t>(i), attributes[i].regName,
                 attributeValueForLog(attributes[i]));
    }
  }
  return PQVoIPODBC::setDSNOptAttr(dsnName, attributes);
}

namespace {

// Logs the connection's transaction capability; false when the driver has
// no transactions (or cannot say), in which case auto-commit stays as it
// is.
bool transactionsSupported(const PQVoIPODBC& db, const char16_t* label) {
  const SQLUSMALLINT capable = db.transactionCapability();
  const char16_t* text = u"SQL_TC_NONE: Transactions not supported\n";
  switch (capable) {
    case SQL_TC_DML: text = u"SQL_TC_DML: Transactions supported\n"; break;
    case SQL_TC_DDL_COMMIT: text = u"SQL_TC_DDL_COMMIT: Transactions supported\n"; break;
    case SQL_TC_DDL_IGNORE: text = u"SQL_TC_DDL_IGNORE: Transactions supported\n"; break;
    case SQL_TC_ALL: text = u"SQL_TC_ALL: Transactions Transactions supported\n"; break;
    default: break;
  }
  logger()->Debug(kLevelDb, label, u"%s", text);
  return capable != SQL_TC_NONE;
}

}  // namespace

void PQTalDB::turnOffAutoCommit() {
  static constexpr char16_t kLabel[] = u"PQTalDB::turnOffAutoCommit";
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!transactionsSupported(*this, kLabel)) return;
  if (!setAutoCommit(false)) {
    logger()->Debug(kLevelDb, kLabel, u"Unable to set auto commit to off\n");
  }
}

void PQTalDB::turnOnAutoCommit() {
  static constexpr char16_t kLabel[] = u"PQTalDB::turnOnAutoCommit";
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!transactionsSupported(*this, kLabel)) return;
  if (!setAutoCommit(true)) {
    logger()->Debug(kLevelDb, kLabel, u"Unable to set auto commit to on\n");
  }
}

OdbcResult PQTalDB::getGlobalID(uint32_t& globalID) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getGlobalID";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY\n");
  globalID = 0;
  OdbcResult result = kOdbcSuccess;
  try {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    struct Source {
      const char16_t* statement;
      const char16_t* overflowText;
      const char16_t* valueFormat;
    };
    static constexpr Source kSources[] = {
        {u"SELECT MAX(dnGlobalID) FROM PQTalCallLogWeek",
         u"MAX GID in PQTalCallLogWeek Table: OVERFLOW or UNDERFLOW occured\n",
         u"lnMAXCallLogGID=%u:{%s}\n"},
        {u"SELECT MAX(dnGlobalID) FROM PQTalStateLogToday",
         u"MAX GID in PQTalStateLogToday Table: OVERFLOW or UNDERFLOW occured\n",
         u"lnMAXStateLogGID=%u:{%s}\n"},
    };
    uint32_t highest = 0;
    for (const Source& source : kSources) {
      log->Debug(kLevelDb, kLabel, u"query=(%s)\n", source.statement);
      std::vector<BWString> row;
      result = query(source.statement, row);
      if (result != kOdbcSuccess && result != kOdbcNoMoreRecords) {
        pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueryFailed, source.statement,
                           odbcResultMessage(result));
        log->Debug(kLevelDb, kLabel, u"END retCode=(%d:%s)\n", result, odbcResultMessage(result));
        return result;
      }
      const BWString text = row.empty() ? BWString() : row[0];
      // Close the result set: MAX gives one row.
      for (OdbcResult next = result; next == kOdbcSuccess;) next = query(u"", row);
      bool overflow = false;
      const uint32_t maximum = parseMaximum(text, overflow);
      if (overflow) log->Debug(kLevelDbDetail, kLabel, source.overflowText);
      log->Debug(kLevelDbDetail, kLabel, source.valueFormat, maximum, text);
      highest = std::max(highest, maximum);
    }
    globalID = highest;
  } catch (const std::exception&) {
    globalID = 0;
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"END retCode=(%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

bool PQTalDB::updateData(uint32_t globalID, uint16_t element, const BWString& value,
                         uint16_t saveFlag) {
  static constexpr char16_t kLabel[] = u"PQTalDB::updateData";
  BLog* log = logger();
  try {
    log->Debug(kLevelDb, kLabel, u"ENTRY globalID=%u, dataElement=(%d:%s)\n", globalID, element,
               dataElementName(element));
    BWString statement;
    if (element < kSaveFlagElement) {
      statement = Format(u"UPDATE PQTalCallLogWeek SET %s = %s WHERE dnGlobalID = %u",
                         kDataElements[element].column, sqlLiteral(value), globalID);
    } else if (element == kSaveFlagElement) {
      // The flag is the interface's signed 16-bit value: -1 is stored as
      // -1, as saveRecording stores it, not as 65535.
      statement = Format(u"UPDATE PQTalRecordLog SET dfAudioFileSaveFlag = %d WHERE dnRecordID = %u",
                         static_cast<int32_t>(static_cast<int16_t>(saveFlag)), globalID);
    }
    if (!statement.empty()) {
      log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", statement);
      putStatement(statement);
    }
    log->Debug(kLevelDb, kLabel, u"End\n");
    return true;
  } catch (const std::exception&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueueUpdateDataException);
    return false;
  }
}

bool PQTalDB::insertAgentStateLog(uint32_t globalID, uint32_t stateStartTime,
                                  uint32_t stateStopTime, const BWString& agentID,
                                  const BWString& agentExtension, int32_t agentState,
                                  int32_t reasonCode) {
  static constexpr char16_t kLabel[] = u"PQTalDB::insertAgentStateLog";
  BLog* log = logger();
  try {
    log->Debug(kLevelDb, kLabel,
               u"ENTRY globalID=%u, stateStartTime=%u, stateStopTime=%u, agentID=(%s), "
               u"agentExtension=(%s), agentPrevState=%ld, agentReasonCode=%ld\n",
               globalID, stateStartTime, stateStopTime, agentID, agentExtension, agentState,
               reasonCode);
    const BWString statement = Format(
        u"INSERT INTO PQTalStateLogToday (dnGlobalID, dnStateStartTime, dnStateStopTime, "
        u"dnStateWDay, dcAgentID, dcAgentExtension, dnAgentState, dnAgentReasonCode) "
        u"VALUES (%u, %u, %u, %u, %s, %s, %ld, %ld)",
        globalID, stateStartTime, stateStopTime, getWeekDay(stateStartTime),
        sqlLiteral(agentID), sqlLiteral(agentExtension), agentState, reasonCode);
    log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", statement);
    putStatement(statement);
    log->Debug(kLevelDb, kLabel, u"END globalID=%u\n", globalID);
    return true;
  } catch (const std::exception&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueueStateLogException);
    return false;
  }
}

bool PQTalDB::insertCallLog(uint32_t globalID, uint32_t deliveredTime, uint32_t establishedTime,
                            uint32_t endTime, const BWString& userID, uint32_t userType,
                            const BWString& userExtension, const BWString& userTeam,
                            const BWString& userWorkflowGroup, uint32_t callID,
                            uint32_t callAnswered, uint32_t callDirection, uint32_t callQueueID,
                            const BWString& callWrapupData, const BWString& calledPartyName,
                            const BWString& calledPartyNumber, const BWString& callingPartyName,
                            const BWString& callingPartyNumber,
                            const BWString& enterpriseCallData,
                            const BWString& enterpriseCallHistory,
                            const BWString& genericCallData) {
  static constexpr char16_t kLabel[] = u"PQTalDB::insertCallLog";
  BLog* log = logger();
  try {
    if (log->IsEnabled(kLevelDb)) {
      log->Debug(kLevelDb, kLabel,
                 u"ENTRY globalID=%u, DeliveredTime=%u, EstablishedTime=%u, EndTime=%u, "
                 u"userID=(%s), userType=%d, userExtension=(%s), userTeam=(%s), "
                 u"userWorkflowGrp=(%s), callID=%u, callAnswered=%d(%s), callDirection=%d, "
                 u"callQueueID=%u, callWrapupData=(%s), calledPartyName=(%s), "
                 u"calledPartyNumber=(%s), callingPartyName=(%s), callingPartyNumber=(%s), "
                 u"enterpriseCallData=(%s), enterpriseCallHistory=(%s), genericCallData=(%s)\n",
                 globalID, deliveredTime, establishedTime, endTime, userID, userType,
                 userExtension, userTeam, userWorkflowGroup, callID, callAnswered,
                 callAnswered != 0 ? u"Y" : u"N", callDirection, callQueueID, callWrapupData,
                 calledPartyName, calledPartyNumber, callingPartyName, callingPartyNumber,
                 enterpriseCallData, enterpriseCallHistory, genericCallData);
    }
    // Everything after the table name is the same for both tables.
    const BWString rest = Format(
        u" (dnGlobalID, dnCallStartTime, dnCallEstabTime, dnCallStopTime, dnCallWDay, dcUserID, "
        u"dnUserType, dcUserExtension, dcUserTeam, dcUserWorkFlowGroup, dnCallID, "
        u"dfCallAnswered, dnCallDirection, dnCallQueueID, dcCallWrapupData, dcCalledPartyName, "
        u"dcCalledPartyNumber, dcCallingPartyName, dcCallingPartyNumber, dcEnterpriseCallData, "
        u"dcEnterpriseCallHistory, dcGenericCallData) VALUES (%u, %u, %u, %u, %u, %s, %u, %s, "
        u"%s, %s, %u, %u, %u, %u, %s, %s, %s, %s, %s, %s, %s, %s)",
        globalID, deliveredTime, establishedTime, endTime, getWeekDay(deliveredTime),
        sqlLiteral(userID), userType, sqlLiteral(userExtension), sqlLiteral(userTeam),
        sqlLiteral(userWorkflowGroup), callID, callAnswered, callDirection, callQueueID,
        sqlLiteral(callWrapupData), sqlLiteral(calledPartyName), sqlLiteral(calledPartyNumber),
        sqlLiteral(callingPartyName), sqlLiteral(callingPartyNumber),
        sqlLiteral(enterpriseCallData), sqlLiteral(enterpriseCallHistory),
        sqlLiteral(genericCallData));
    // Both inserts go to the queue together: one journal append and one
    // sync for the call.
    std::vector<BWString> statements;
    if (endTime >= getMidnight(todayReference())) {
      statements.push_back(BWString(u"INSERT INTO PQTalCallLogToday") + rest);
      log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", statements.back());
    } else {
      log->Debug(kLevelEntry, kLabel, u"Call !ADDED to Today table: globalID=%u\n", globalID);
    }
    statements.push_back(BWString(u"INSERT INTO PQTalCallLogWeek") + rest);
    log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", statements.back());
    putStatements(statements);
  } catch (const std::exception&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueueCallLogException);
    log->Debug(kLevelDb, kLabel, u"End\n");
    return false;
  }
  log->Debug(kLevelDb, kLabel, u"End\n");
  return true;
}

OdbcResult PQTalDB::deleteCall(uint32_t globalID) {
  static constexpr char16_t kLabel[] = u"PQTalDB::deleteCall";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY globalID=%u\n", globalID);
  OdbcResult result = kOdbcSuccess;
  const BWString statement = Format(
      u"DELETE FROM PQTalCallLogToday WHERE dnGlobalID = %u; "
      u"DELETE FROM PQTalCallLogWeek WHERE dnGlobalID = %u; "
      u"DELETE FROM PQTalStateLogToday WHERE dnGlobalID = %u; "
      u"DELETE FROM PQTalRecordLog WHERE dnGlobalID = %u; ",
      globalID, globalID, globalID, globalID);
  // The call's rows may still be queued: deleting ahead of them would let
  // them arrive afterwards and bring the call back.
  if (!waitForQueuedStatements()) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, statement,
                       kQueuedStatementsPending);
    result = kOdbcNoCommunication;
  } else {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    turnOffAutoCommit();
    try {
      log->Debug(kLevelDb, kLabel, u"query=(%s)\n", statement);
      result = query(statement);
      if (result == kOdbcNoColumns || result == kOdbcNoMoreRecords) result = kOdbcSuccess;
    } catch (const std::exception&) {
      result = kOdbcException;
    }
    if (result == kOdbcSuccess) {
      log->Debug(kLevelDb, kLabel, u"Committing transaction\n");
      // A refused commit (a deferred constraint, a lost connection) leaves
      // every row in place: the delete failed.
      if (!endTransaction(true)) result = kOdbcExecuteFailed;
    }
    if (result != kOdbcSuccess) {
      if (result != kOdbcException) {
        pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, statement,
                           odbcResultMessage(result));
      }
      log->Debug(kLevelDb, kLabel, u"Rolling back transaction\n");
      endTransaction(false);
    }
    turnOnAutoCommit();
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

uint32_t PQTalDB::getMidnight(int64_t time) {
  // The zone may have changed since the last call (TZ in tests, tzdata
  // updates in service).
  tzset();
  std::tm tm = localTime(time == -1 ? static_cast<int64_t>(std::time(nullptr)) : time);
  // The calendar's own midnight, not "time minus the hours since it": a day
  // on which the clocks change is 23 or 25 hours long. On the rare day
  // that has no 00:00 the first existing time is taken.
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;
  const time_t midnight = mktime(&tm);
  if (midnight < 0) return 0;
  return static_cast<uint32_t>(midnight);
}

uint32_t PQTalDB::getWeekDay(uint32_t time) {
  return static_cast<uint32_t>(localTime(time).tm_wday);
}

void PQTalDB::setTodayReference(uint32_t time) { m_todayReference.store(time); }

uint32_t PQTalDB::todayReference() const {
  const uint32_t reference = m_todayReference.load();
  return reference != 0 ? reference : static_cast<uint32_t>(std::time(nullptr));
}

void PQTalDB::setStatementSink(StatementSink sink) {
  StatementGroupSink group;
  if (sink) {
    group = [sink = std::move(sink)](const std::vector<BWString>& statements) {
      for (const BWString& statement : statements) sink(statement);
    };
  }
  setStatementGroupSink(std::move(group));
}

void PQTalDB::setStatementGroupSink(StatementGroupSink sink) {
  pqtal::MutexLock guard(m_sinkLock);
  m_sink = std::move(sink);
}

void PQTalDB::setWriteBarrier(WriteBarrier barrier) {
  pqtal::MutexLock guard(m_sinkLock);
  m_barrier = std::move(barrier);
}

bool PQTalDB::waitForQueuedStatements() {
  WriteBarrier barrier;
  {
    pqtal::MutexLock guard(m_sinkLock);
    barrier = m_barrier;
  }
  return !barrier || barrier();
}

void PQTalDB::putStatement(const BWString& statement) {
  putStatements(std::vector<BWString>{statement});
}

void PQTalDB::putStatements(const std::vector<BWString>& statements) {
  StatementGroupSink sink;
  {
    pqtal::MutexLock guard(m_sinkLock);
    sink = m_sink;
  }
  if (!sink) throw std::logic_error("no statement sink is set");
  sink(statements);
}
