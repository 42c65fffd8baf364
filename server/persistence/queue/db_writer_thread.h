// dorurTalDBThread: the database writer. Executes the statements of a
// CQueueDB in put order through a StatementExecutor until the queue is
// stopped and empty.
//
// Exactly once: when the database keeps the writer's commit mark
// (statement_executor.h), the writer runs the queued statements in groups
// (up to 512, as many as are queued), each in one transaction that also
// advances the mark, and removes a group from the queue once it is
// committed. When the connection is lost, the group stays at the head and
// is tried again with the same mark once the database is back; the mark
// shows whether the earlier attempt had committed, in which case nothing
// runs again. A group that is being written when the queue is spooled keeps
// its mark in the spool, and the next run drops it if the stored mark shows
// it committed. Without a mark the writer runs one statement at a time and
// a commit whose answer was lost can be repeated (MAJOR DORUR237, once).
//
// Statements of the statement journal (queue_db.h) carry their journal
// number: a group moves the stored mark from its current value to the
// number of the group's last statement, so that after any stop the mark
// says which journal entries are in the database. Replayed entries at or
// below the mark are dropped without running. With a journal the writer
// reads its mark before anything else and has the journal's numbering go
// on above it (CQueueDB::setJournalFloor).
//
// Under a steady stream the writer waits 1 ms before it takes the next
// group when the last one held more than one statement and less than a
// full group is queued, so that one commit serves more statements; a lone
// statement runs at once, and nothing waits once the queue is stopped.
//
// A statement the database rejects is reported (MAJOR DORUR229, with the
// code's message and the statement) and dropped; a group with a rejected
// statement is rolled back and its statements run one by one. While the
// database is away nothing behind the head runs, so the order holds; the
// writer waits between attempts for a pause that starts at half a second
// and doubles up to 15 seconds, and reports the outage once when it
// begins (MAJOR DORUR233) and once when it ends (INFO DORUR320).
//
// The thread ends with 0 once the stop flag is set and the queue is empty,
// or at once when the queue is spooled (CQueueDB::spoolPending): the host
// spools what is left when its wait for the writer runs out.
//
//   std::thread writer([&] { dorurTalDBThread(executor, queue); });
//   ...
//   queue.stop();   // then wait up to 15 s for `writer`

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_DB_WRITER_THREAD_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_DB_WRITER_THREAD_H_

#include <chrono>

#include "server/persistence/queue/queue_db.h"
#include "server/persistence/queue/statement_executor.h"

struct WriterBackoff {
  std::chrono::milliseconds first{500};
  std::chrono::milliseconds longest{15000};
};

int dorurTalDBThread(StatementExecutor& database, CQueueDB& queue,
                     WriterBackoff backoff = WriterBackoff());

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_DB_WRITER_THREAD_H_
