// PQTalDB housekeeping statements: cache population, expiry, last cleanup
// date and the recording-name fill-in.

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "common/log/log_local_time.h"
#include "common/string/format.h"
#include "platform/memory.h"
#include "server/cache/pqtal_cache.h"
#include "server/core/event_codes.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/db/row_reader.h"
#include "server/persistence/db/sql_literal.h"

using BvkStd::BLog;
using BvkStd::BWString;
using BvkStd::Format;

namespace {

constexpr int32_t kLevelEntry = 1;
constexpr int32_t kLevelDetail = 2;
constexpr int32_t kLevelRows = 6;
constexpr int32_t kLevelDb = 50;

BLog* logger() { return BLog::GetDefault(); }


// The save and expire times of the retention settings, logged under
// `label`.
struct RetentionTimes {
  uint32_t saveTime;
  uint32_t expireTime;
};

// Local midnight `days - 1` calendar days before the day of `reference`.
// A setting beyond what the calendar can count back to is taken as "keep
// everything" (time 0).
uint32_t retentionStart(uint32_t reference, uint32_t days) {
  constexpr uint32_t kMaxDays = 1000000;  // far beyond 1970 from any 32-bit time
  const int32_t back = static_cast<int32_t>(std::min(days, kMaxDays)) - 1;
  return PQTalDB::getMidnight(PQTalDB::addLocalDays(reference, -back));
}

RetentionTimes retentionTimes(const PQTalDB& db, const char16_t* label) {
  const uint32_t reference = db.todayReference();
  const RetentionTimes times{retentionStart(reference, db.daysToSave()),
                             retentionStart(reference, db.daysToExpire())};
  BvkStd::DebugLocalTime(logger(), kLevelEntry, label,
                         u" saveTime=%u{%.02d/%.02d/%.04d %.02d:%.02d:%.02d}\n", times.saveTime);
  BvkStd::DebugLocalTime(logger(), kLevelEntry, label,
                         u" expireTime=%u{%.02d/%.02d/%.04d %.02d:%.02d:%.02d}\n",
                         times.expireTime);
  return times;
}

}  // namespace

void PQTalDB::setRetentionDays(uint32_t save, uint32_t expire) {
  m_daysToSave.store(save);
  m_daysToExpire.store(expire);
}
uint32_t PQTalDB::daysToSave() const { return m_daysToSave.load(); }
uint32_t PQTalDB::daysToExpire() const { return m_daysToExpire.load(); }

uint32_t PQTalDB::addLocalDays(uint32_t time, int32_t days) {
  tzset();
  const time_t t = static_cast<time_t>(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Moving the calendar date and letting mktime find the offset of the
  // target day: adding multiples of 86400 seconds would land an hour off
  // (and on the neighbouring date near midnight) across a clock change.
  tm.tm_mday += days;
  tm.tm_isdst = -1;
  const int64_t shifted = static_cast<int64_t>(mktime(&tm));
  if (shifted < 0) return 0;
  return static_cast<uint32_t>(std::min<int64_t>(shifted, std::numeric_limits<uint32_t>::max()));
}

namespace {

constexpr char16_t kPopulationLabel[] = u"PQTalDB::prePopulateCache";
constexpr char16_t kPopulationCalls[] =
    u"SELECT dcUserID, dfCallAnswered, dnCallDirection, dnUserType, dcUserTeam, dnGlobalID, "
    u"dnCallEstabTime, dnCallStopTime FROM PQTalCallLogToday";
constexpr char16_t kPopulationStates[] =
    u"SELECT dcAgentID, dnAgentState, dnGlobalID, dnStateStartTime, dnStateStopTime FROM "
    u"PQTalStateLogToday ORDER BY dnGlobalID";

using Kind = OdbcColumnKind;
const std::vector<Kind> kCallColumns = {Kind::kText,   Kind::kNarrow, Kind::kNarrow, Kind::kNarrow,
                                        Kind::kText,   Kind::kNarrow, Kind::kNarrow, Kind::kNarrow};
const std::vector<Kind> kStateColumns = {Kind::kText, Kind::kNarrow, Kind::kNarrow, Kind::kNarrow,
                                         Kind::kNarrow};

// An agent state of the population's block read; false for talking time,
// which comes with the calls.
struct StateRow {
  std::u16string_view agent;
  uint32_t state;
  uint32_t globalId;
  uint32_t start;
  uint32_t stop;
};
bool stateOf(const OdbcBlockRow& row, StateRow& state) {
  state = {row.text(0), columnNumber(row.narrow(1)), columnNumber(row.narrow(2)),
           columnNumber(row.narrow(3)), columnNumber(row.narrow(4))};
  return state.state != PQTalCache::kTalkingState;
}
void addState(PQTalCache& cache, const StateRow& state) {
  cache.addAgentState(state.agent, state.state, state.globalId, state.start, state.stop);
}

// Agent states kept in the statement's order until the calls are in the
// cache.
class StateRows {
 public:
  void add(const OdbcBlockRow& row) {
    StateRow state;
    if (!stateOf(row, state)) return;
    rows_.push_back({static_cast<uint32_t>(agents_.size()),
                     static_cast<uint32_t>(state.agent.size()), state.state, state.globalId,
                     state.start, state.stop});
    agents_.append(state.agent);
  }
  void addTo(PQTalCache& cache) const {
    for (const Kept& kept : rows_) {
      addState(cache, {std::u16string_view(agents_).substr(kept.agentOffset, kept.agentLength),
                       kept.state, kept.globalId, kept.start, kept.stop});
    }
  }
  void clear() {
    rows_.clear();
    agents_.clear();
  }

 private:
  struct Kept {
    uint32_t agentOffset;
    uint32_t agentLength;
    uint32_t state;
    uint32_t globalId;
    uint32_t start;
    uint32_t stop;
  };
  std::u16string agents_;  // the agent IDs of rows_, one after the other
  std::vector<Kept> rows_;
};

// The population's read of the agent states on a connection of its own and
// in a thread of its own, so that it runs while the calls are read on the
// shared connection: with a database server, the two reads wait mostly for
// it and the driver, and a start-up does little else. Not with the embedded
// engine, which does all the work in this process: there the two threads
// only take turns at its allocator lock (measured: twice the processor
// time, slower start).
class ParallelStateRead {
 public:
  enum class Outcome {
    kRead,      // every row is in rows()
    kRowByRow,  // a row only the row protocol reads as it must
    kUnread,    // no connection, or the read failed: the shared connection
                // reads the statement again, which gives its own outcome
  };

  explicit ParallelStateRead(const PQVoIPODBC& shared) : connection_(shared) {
    // psqlODBC: through a cursor, kFetchRows rows at a time, instead of
    // holding the whole result in this thread's heap (drivers ignore
    // keywords they do not know).
    connection_.addConnectionKeyword(u"UseDeclareFetch", u"1");
    connection_.addConnectionKeyword(u"Fetch", Format(u"%u", kFetchRows));
    thread_ = std::thread([this] { run(); });
  }
  ~ParallelStateRead() { finish(); }
  ParallelStateRead(const ParallelStateRead&) = delete;
  ParallelStateRead& operator=(const ParallelStateRead&) = delete;

  // Waits for the read.
  Outcome finish() {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }
  const StateRows& rows() const { return rows_; }

 private:
  void run() {
    try {
      if (connection_.connect() != kOdbcSuccess) return;
      bool rowByRow = false;
      const OdbcResult result = connection_.readBlocks(
          kPopulationStates, kStateColumns, [this](const OdbcBlockRow& row) { rows_.add(row); },
          rowByRow);
      connection_.disconnect();
      if (rowByRow) {
        outcome_ = Outcome::kRowByRow;
      } else if (result == kOdbcNoMoreRecords) {
        outcome_ = Outcome::kRead;
      }
    } catch (...) {  // the driver does not throw; a bad_alloc must not end the process
      outcome_ = Outcome::kUnread;
    }
    if (outcome_ != Outcome::kRead) rows_.clear();
  }

  static constexpr uint32_t kFetchRows = 4096;

  PQVoIPODBC connection_;  // the shared one's data source, connected here
  StateRows rows_;
  Outcome outcome_ = Outcome::kUnread;  // written by the thread, read after the join
  std::thread thread_;
};

// The population's two reads in blocks of rows, the IDs and team names as
// text, the numbers as their digits; the states are read at the same time
// on a second connection when one can be made. False when they must be
// done row by row instead (PQVoIPODBC::readBlocks); the cache then holds
// part of the rows. Otherwise `result` is the code of the last read and
// `failed` its statement.
bool populateInBlocks(PQTalDB& db, PQTalCache& cache, OdbcResult& result,
                      const char16_t*& failed) {
  std::optional<ParallelStateRead> parallel;
  if (db.dialect() != SqlDialect::kSqlite) parallel.emplace(db);
  failed = kPopulationCalls;
  const bool whole = readRowBlocks(
      db, kPopulationLabel, kPopulationCalls, kCallColumns,
      [&cache](const OdbcBlockRow& row) {
        const std::u16string_view user = row.text(0);
        cache.addCall(user, columnNumber(row.narrow(3)), row.text(4), columnNumber(row.narrow(1)),
                      columnNumber(row.narrow(2)));
        cache.addAgentState(user, PQTalCache::kTalkingState, columnNumber(row.narrow(5)),
                            columnNumber(row.narrow(6)), columnNumber(row.narrow(7)));
      },
      result);
  if (!whole) return false;
  if (result != kOdbcNoMoreRecords) return true;
  failed = kPopulationStates;
  const ParallelStateRead::Outcome outcome =
      parallel ? parallel->finish() : ParallelStateRead::Outcome::kUnread;
  if (outcome != ParallelStateRead::Outcome::kUnread) {
    // Logged as the read on the shared connection logs it.
    logger()->Debug(kLevelDb, kPopulationLabel, u"query=(%s)\n", kPopulationStates);
    if (outcome == ParallelStateRead::Outcome::kRowByRow) return false;
    parallel->rows().addTo(cache);
    result = kOdbcNoMoreRecords;
    return true;
  }
  return readRowBlocks(db, kPopulationLabel, kPopulationStates, kStateColumns,
                       [&cache](const OdbcBlockRow& row) {
                         StateRow state;
                         if (stateOf(row, state)) addState(cache, state);
                       },
                       result);
}

}  // namespace

OdbcResult PQTalDB::prePopulateCache(PQTalCache& cache) {
  const char16_t* const kLabel = kPopulationLabel;
  const char16_t* const kCalls = kPopulationCalls;
  const char16_t* const kStates = kPopulationStates;
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY\n");
  OdbcResult result = kOdbcSuccess;
  const char16_t* failed = kCalls;
  try {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    cache.clear();
    // In blocks unless the rows are to be logged one by one; a read that
    // cannot be done in blocks is done again row by row from the start.
    bool rowByRow = rowsAreLogged();
    if (!rowByRow && !populateInBlocks(*this, cache, result, failed)) {
      rowByRow = true;
      cache.clear();
    }
    if (rowByRow) {
      // A desktop can store an ID or team of any length: such a value is
      // read whole, so that one long value cannot keep the server from
      // starting. Only one beyond PQVoIPODBC::kMaxWholeValueChars (1 MiB)
      // still fails the fill with 31.
      constexpr OdbcLongValues kWhole = OdbcLongValues::kReadWhole;
      failed = kCalls;
      result = readRows(
          *this, kLabel, kCalls, 8,
          [&cache](std::vector<BWString>& row) {
            cache.addCall(row[0], columnNumber(row[3]), row[4], columnNumber(row[1]),
                          columnNumber(row[2]));
            cache.addAgentState(row[0], PQTalCache::kTalkingState, columnNumber(row[5]),
                                columnNumber(row[6]), columnNumber(row[7]));
          },
          kWhole);
      if (result == kOdbcNoMoreRecords || result == kOdbcSuccess) {
        failed = kStates;
        result = readRows(
            *this, kLabel, kStates, 5,
            [&cache](std::vector<BWString>& row) {
              const uint32_t state = columnNumber(row[1]);
              // Talking time came with the calls.
              if (state == PQTalCache::kTalkingState) return;
              cache.addAgentState(row[0], state, columnNumber(row[2]), columnNumber(row[3]),
                                  columnNumber(row[4]));
            },
            kWhole);
      }
    }
    if (isOdbcOutcome(result)) result = kOdbcSuccess;
  } catch (const std::exception&) {
    result = kOdbcException;
  }
  // The drivers' result buffers and the rows' strings are freed by now;
  // give the pages back instead of keeping a day's worth of them resident.
  pqtal::platform::ReleaseFreedMemory();
  if (result != kOdbcSuccess) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueryFailed, failed,
                       odbcResultMessage(result));
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::getExpiredAudioFiles(std::vector<BWString>& list) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getExpiredAudioFiles";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY\n");
  OdbcResult result = kOdbcSuccess;
  try {
    const RetentionTimes times = retentionTimes(*this, kLabel);
    // AND binds before OR: unsaved and older than the save time, or older
    // than the expire time whatever the flag.
    const BWString statement =
        Format(u"SELECT dnGlobalID, dcAudioFileName FROM PQTalRecordLog WHERE dnRecordStartTime "
               u"< %u and dfAudioFileSaveFlag = 0 or dnRecordStartTime < %u",
               times.saveTime, times.expireTime);
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      result = readRows(*this, kLabel, statement, 2, [&list](std::vector<BWString>& row) {
        list.push_back(row[0]);
        list.push_back(row[1]);
      });
    }
    if (isOdbcOutcome(result)) result = kOdbcSuccess;
    if (result != kOdbcSuccess) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueryFailed, statement,
                         odbcResultMessage(result));
    }
  } catch (const std::exception&) {
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::deleteExpiredAudioFilesData() {
  static constexpr char16_t kLabel[] = u"PQTalDB::deleteExpiredAudioFilesData";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY\n");
  OdbcResult result = kOdbcSuccess;
  try {
    const RetentionTimes times = retentionTimes(*this, kLabel);
    const BWString statement =
        Format(u"DELETE FROM PQTalRecordLog WHERE dnRecordStartTime < %u and "
               u"dfAudioFileSaveFlag = 0 or dnRecordStartTime < %u",
               times.saveTime, times.expireTime);
    // Recordings whose rows are still queued are deleted after them.
    if (!waitForQueuedStatements()) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, statement,
                         kQueuedStatementsPending);
      log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", kOdbcNoCommunication,
                 odbcResultMessage(kOdbcNoCommunication));
      return kOdbcNoCommunication;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    log->Debug(kLevelDb, kLabel, u"query=(%s)\n", statement);
    result = query(statement);
    // Auto-commit is on: the commit or rollback only closes what the
    // driver may still hold open.
    if (result == kOdbcSuccess || result == kOdbcNoColumns) {
      log->Debug(kLevelDb, kLabel, u"Committing transaction\n");
      endTransaction(true);
    } else {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, statement,
                         odbcResultMessage(result));
      log->Debug(kLevelDb, kLabel, u"Rolling back transaction\n");
      endTransaction(false);
    }
  } catch (const std::exception&) {
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::deleteExpiredDBData() {
  static constexpr char16_t kLabel[] = u"PQTalDB::deleteExpiredDBData";
  static constexpr const char16_t* kTruncations[] = {u"TRUNCATE TABLE PQTalStateLogToday",
                                                     u"TRUNCATE TABLE PQTalCallLogToday"};
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY\n");
  OdbcResult result = kOdbcSuccess;
  // The day tables are emptied only after what was queued for them is
  // written: a queued row of the old day must not arrive in the new one.
  if (!waitForQueuedStatements()) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, kTruncations[0],
                       kQueuedStatementsPending);
    log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", kOdbcNoCommunication,
               odbcResultMessage(kOdbcNoCommunication));
    return kOdbcNoCommunication;
  }
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // One transaction: queued statements cannot run in between, and a failed
  // week delete takes the truncations back with it.
  turnOffAutoCommit();
  try {
    // The expire time is logged, not used: calls go with the save time.
    const RetentionTimes times = retentionTimes(*this, kLabel);
    for (const char16_t* truncation : kTruncations) {
      log->Debug(kLevelDb, kLabel, u"query=(%s)\n", truncation);
      const OdbcResult truncated = query(truncation);
      if (truncated != kOdbcSuccess && !isOdbcOutcome(truncated)) {
        pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, truncation,
                           odbcResultMessage(truncated));
      }
    }
    // Old calls go, except those that still have a recording row, whose
    // call data the recording log shows.
    const BWString statement =
        Format(u"DELETE FROM PQTalCallLogWeek WHERE dnGlobalID NOT IN ( select dnGlobalID from "
               u"PQTalRecordLog ) and dnCallStartTime < %u",
               times.saveTime);
    log->Debug(kLevelDb, kLabel, u"query=(%s)\n", statement);
    result = query(statement);
    if (result == kOdbcSuccess || isOdbcOutcome(result)) {
      log->Debug(kLevelDb, kLabel, u"Committing transaction\n");
      // A refused commit keeps the day tables and the old calls: the
      // cleanup failed.
      if (!endTransaction(true)) result = kOdbcExecuteFailed;
    }
    if (result != kOdbcSuccess && !isOdbcOutcome(result)) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kDeleteFailed, statement,
                         odbcResultMessage(result));
      log->Debug(kLevelDb, kLabel, u"Rolling back transaction\n");
      endTransaction(false);
    }
  } catch (const std::exception&) {
    result = kOdbcException;
    log->Debug(kLevelDb, kLabel, u"Rolling back transaction\n");
    endTransaction(false);
  }
  turnOnAutoCommit();
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::getLastCleanup(uint32_t& lastCleanup) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getLastCleanup";
  static constexpr char16_t kStatement[] = u"SELECT dnLastCleanup FROM PQTalGlobals";
  BLog* log = logger();
  lastCleanup = 0;
  OdbcResult result = kOdbcSuccess;
  try {
    log->Debug(kLevelDb, kLabel, u"query=(%s)\n", kStatement);
    std::vector<BWString> row;
    // Held over the read and the closing fetch, so that no other statement
    // takes the connection in between.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    result = query(kStatement, row);
    if (result == kOdbcSuccess && !row.empty()) lastCleanup = columnNumber(row[0]);
    // The table holds one row; close the result set.
    for (OdbcResult next = result; next == kOdbcSuccess;) next = query(u"", row);
    if (isOdbcOutcome(result)) result = kOdbcSuccess;
    if (result != kOdbcSuccess) {
      lastCleanup = 0;
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueryFailed, kStatement,
                         odbcResultMessage(result));
    }
  } catch (const std::exception&) {
    lastCleanup = 0;
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::updateLastCleanup(uint32_t lastCleanup) {
  static constexpr char16_t kLabel[] = u"PQTalDB::updateLastCleanup";
  BLog* log = logger();
  OdbcResult result = kOdbcSuccess;
  try {
    // Changes the table's one row; an empty table stays empty.
    const BWString statement = Format(u"UPDATE PQTalGlobals SET dnLastCleanup = %u", lastCleanup);
    log->Debug(kLevelDb, kLabel, u"query=(%s)\n", statement);
    result = query(statement);
    if (isOdbcOutcome(result)) result = kOdbcSuccess;
    if (result != kOdbcSuccess) {
      pqtal::ReportEvent(*log, kLabel, pqtal::events::kUpdateFailed, statement,
                         odbcResultMessage(result));
    }
  } catch (const std::exception&) {
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End Return Code (%d:%s)\n", result, odbcResultMessage(result));
  return result;
}

OdbcResult PQTalDB::getEmptyIDsRecordLog(std::vector<BWString>& userIDs) {
  static constexpr char16_t kLabel[] = u"PQTalDB::getEmptyIDsRecordLog";
  static constexpr char16_t kStatement[] =
      u"SELECT DISTINCT(dcUserID) FROM PQTalCallLogWeek WHERE dnGlobalID IN (SELECT dnGlobalID "
      u"FROM PQTalRecordLog WHERE dcRecordUserName IS NULL OR dcRecordUserName = N'')";
  BLog* log = logger();
  log->Debug(kLevelDb, kLabel, u"ENTRY\n");
  OdbcResult result = kOdbcSuccess;
  try {
    {
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      log->Debug(kLevelEntry, kLabel, u"Entered critical section\n");
      log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", kStatement);
      std::vector<BWString> row;
      result = query(kStatement, row);
      while (result == kOdbcSuccess && !row.empty()) {
        if (log->IsEnabled(kLevelRows)) {
          const int32_t columns = static_cast<int32_t>(row.size());
          for (int32_t i = 0; i < columns; ++i) {
            log->Debug(kLevelRows, kLabel, u"l_vDBData[%d:%d]=(%s)\n", i, columns, row[i]);
          }
        }
        userIDs.push_back(row[0]);
        result = query(u"", row);
      }
    }
    log->Debug(kLevelEntry, kLabel, u"Left critical section\n");
  } catch (const std::exception&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kReadAgentIdsException);
    result = kOdbcException;
  }
  log->Debug(kLevelDb, kLabel, u"End\n");
  return result;
}

void PQTalDB::updateRecordingsName(const BWString& userID, const BWString& userName) {
  static constexpr char16_t kLabel[] = u"PQTalDB::updateRecordingsName";
  BLog* log = logger();
  try {
    log->Debug(kLevelDb, kLabel, u"ENTRY: p_sID = [%s], p_sName = [%s]\n", userID, userName);
    const BWString statement = Format(
        u"UPDATE PQTalRecordLog SET dcRecordUserName = N%s WHERE (dcRecordUserName IS NULL OR "
        u"dcRecordUserName = N'') AND dnGlobalID IN (SELECT dnGlobalID FROM PQTalCallLogWeek "
        u"WHERE dcUserID = N%s)",
        sqlLiteral(userName), sqlLiteral(userID));
    log->Debug(kLevelDetail, kLabel, u"query is <%s>\n", statement);
    putStatement(statement);
  } catch (const std::exception&) {
    pqtal::ReportEvent(*log, kLabel, pqtal::events::kQueueRecordingsNameException);
  }
  log->Debug(kLevelDb, kLabel, u"End\n");
}
