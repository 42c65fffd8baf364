// dorurTalDBThread: the database writer. Executes the statements of a
// CQueueDB in put order through a StatementExecutor, one at a time, until
// the queue is stopped and empty.
//
// A statement the database rejects is reported (MAJOR DORUR229, with the
// code's message and the statement) and dropped. A statement that meets a
// lost connection or an unreachable server stays at the head of the queue
// and runs again after a pause that starts at half a second and doubles up
// to 15 seconds; the outage is reported once when it begins (MAJOR
// DORUR233) and once when it ends (INFO DORUR320). While the database is
// away nothing behind the head runs, so the order holds.
//
// The thread ends with 0 once the stop flag is set and the queue is empty,
// or at once when the queue is spooled (CQueueDB::spoolPending): the host
// spools what is left when its wait for the writer runs out.
//
//   std::thread writer([&] { dorurTalDBThread(executor); });
//   ...
//   CQueueDB::getInstance().stop();   // then wait up to 15 s for `writer`

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_DB_WRITER_THREAD_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_DB_WRITER_THREAD_H_

#include <chrono>

#include "server/persistence/queue/queue_db.h"
#include "server/persistence/queue/statement_executor.h"

struct WriterBackoff {
  std::chrono::milliseconds first{500};
  std::chrono::milliseconds longest{15000};
};

int dorurTalDBThread(StatementExecutor& database, CQueueDB& queue = CQueueDB::getInstance(),
                     WriterBackoff backoff = WriterBackoff());

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_DB_WRITER_THREAD_H_
