// The events of the statement queue and its writer that the server's event
// table did not have before statements could wait for the database or
// outlive a shutdown.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_EVENTS_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_EVENTS_H_

// MAJOR, once per outage: the writer holds the queue until the database is
// back.
inline constexpr char16_t kEventConnectionLost[] = u"DORUR233";
// MAJOR: statements written to the spool file at shutdown, or a spool file
// that could not be written or read.
inline constexpr char16_t kEventSpool[] = u"DORUR234";
// MAJOR, once per writer: the database cannot keep the writer's commit mark
// (no PQTalWriterMark table, or no transactions), so a statement whose
// commit answer is lost with the connection may be written twice.
inline constexpr char16_t kEventNoCommitMark[] = u"DORUR237";
// INFO: the connection is back, or spooled statements were put back.
inline constexpr char16_t kEventResumed[] = u"DORUR320";

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_QUEUE_EVENTS_H_
