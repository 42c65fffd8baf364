#include "server/request/dorur_crit_section_other.h"

#include "idl/result_messages.h"
#include "server/persistence/db/pqtal_db.h"
#include "server/persistence/odbc/odbc_result.h"
#include "server/request/server_log.h"

using pqtal::CurrentThreadId;
using pqtal::ServerLog;

namespace {

constexpr uint32_t kLastGlobalIDBeforeWrap = 4294967295u;

}  // namespace

CDorurCritSectionOther& CDorurCritSectionOther::instance() {
  // Thread-safe construction; never destroyed, so threads still running at
  // process end can go on asking.
  static CDorurCritSectionOther* const other = new CDorurCritSectionOther();
  return *other;
}

void CDorurCritSectionOther::getGlobalID(uint32_t& globalID) {
  static const char16_t kLabel[] = u"CDorurCritSectionOther::getGlobalID";
  BvkStd::BLog* log = ServerLog();
  log->Debug(1, kLabel, u"ENTRY\n");
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  uint32_t handedOut;
  {
    pqtal::MutexLock hold(lock_);
    // After 4294967295 handed out the counter restarts at 0, so the next
    // ID is 1. A counter seeded with 4294967295 itself would give 0, which
    // is never a valid ID: that case also continues at 1.
    handedOut = globalIDCounter + 1;
    if (handedOut == 0) handedOut = 1;
    globalIDCounter = (handedOut == kLastGlobalIDBeforeWrap) ? 0 : handedOut;
  }
  globalID = handedOut;
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  log->Debug(1, kLabel, u"END globalID=%u\n", handedOut);
}

short CDorurCritSectionOther::getGlobalIDfromDB(PQTalDB& database) {
  // Logged under the core's name, as operators know it.
  static const char16_t kLabel[] = u"CDorurCritSection::getGlobalIDfromDB";
  BvkStd::BLog* log = ServerLog();
  log->Debug(1, kLabel, u"ENTRY\n");
  log->Debug(2, kLabel, u"Trying critical section for thread id %d\n", CurrentThreadId());
  short result = pqtal::kResultSuccess;
  {
    // The database lock is taken inside getGlobalID while this one is held:
    // nothing that holds the database lock ever asks for a global ID.
    pqtal::MutexLock hold(lock_);
    uint32_t stored = 0;
    const OdbcResult rc = database.getGlobalID(stored);
    // 36 (no row) is an empty table: nothing stored yet, the counter
    // starts from 0.
    if (rc == kOdbcSuccess || rc == kOdbcNoMoreRecords) {
      globalIDCounter = stored;
      log->Debug(2, kLabel, u"GlobalID = %u\n", globalIDCounter);
    } else {
      result = (rc == kOdbcException) ? pqtal::kResultDatabaseError : static_cast<short>(rc);
    }
  }
  log->Debug(2, kLabel, u"Left critical section for thread id %d\n", CurrentThreadId());
  log->Debug(1, kLabel, u"END returnCode: %d.\n", result);
  return result;
}

void CDorurCritSectionOther::seedGlobalIDCounter(uint32_t lastHandedOut) {
  pqtal::MutexLock hold(lock_);
  globalIDCounter = lastHandedOut;
}
