#include "server/persistence/queue/db_writer_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "common/log/log.h"
#include "server/persistence/odbc/odbc_result.h"
#include "server/persistence/queue/queue_events.h"

using BvkStd::BLog;
using BvkStd::BWString;

namespace {

constexpr char16_t kLabel[] = u"dorurTalDBThread";

enum class Outcome { kDone, kSpooled };

// Runs the head statement until it has either taken effect or been
// rejected; while the connection is lost it waits and tries again.
Outcome runHead(StatementExecutor& database, CQueueDB& queue, const BWString& statement,
                const WriterBackoff& backoff) {
  BLog* log = BLog::GetDefault();
  std::chrono::milliseconds pause = backoff.first;
  int attempts = 0;
  for (;;) {
    bool lost = false;
    const OdbcResult code = database.execute(statement, lost);
    ++attempts;
    if (isStatementSuccess(code) || !lost) {
      if (attempts > 1) {
        log->Info(kLabel, kEventResumed,
                  u"The database is reachable again after %d attempts; %d statements are queued.\n",
                  attempts, static_cast<int>(queue.size()));
      }
      if (!isStatementSuccess(code)) {
        log->Major(kLabel, u"DORUR229", u"SQL Query failed with SQL error %s for query %s.\n",
                   odbcResultMessage(code), statement);
      }
      return Outcome::kDone;
    }
    if (attempts == 1) {
      log->Major(kLabel, kEventConnectionLost,
                 u"Lost the connection to the database (%s); %d queued statements wait for it.\n",
                 odbcResultMessage(code), static_cast<int>(queue.size()));
    }
    if (!queue.pauseUnlessSpooled(pause)) return Outcome::kSpooled;
    pause = std::min(pause * 2, backoff.longest);
  }
}

}  // namespace

int dorurTalDBThread(StatementExecutor& database, CQueueDB& queue, WriterBackoff backoff) {
  BLog* log = BLog::GetDefault();
  log->Debug(1, kLabel, u"ENTRY\n");
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 0) != 0) {
    log->Debug(1, kLabel, u"Unable to change dorurTalDBThread priority to NORMAL\n");
  }
  BWString statement;
  for (;;) {
    queue.waitForWork();
    if (log->IsEnabled(2)) {
      log->Debug(2, kLabel, u"No. of SQL Queries in queue are %d\n",
                 static_cast<int>(queue.size()));
    }
    // The head leaves the queue only once it has run, so that it is still
    // there to be spooled if the database never comes back.
    while (queue.peek(statement)) {
      if (runHead(database, queue, statement, backoff) == Outcome::kSpooled) break;
      queue.removeHead();
    }
    if (queue.isSpooled() || (queue.isStopped() && queue.size() == 0)) break;
  }
  log->Debug(1, kLabel, u"END\n");
  return 0;
}
