// dorurCorbaServer: the server thread. Brings the server into service and
// then serves requests until the object adapter is shut down.
//
// In order (label "dorurCorbaServer"):
//   1. connects the database object of ServerGlobals (created, initialised
//      and given its data-source attributes by main), retrying every 15
//      seconds; reads the database version (INFO DORUR306, or MINOR DORUR401
//      and 0:0);
//   2. the start-up daily cleanup (DORUR310/311; DORUR220 when it throws);
//   3. seeds the global-ID counter from the database, retrying every 15
//      seconds (DORUR313/314, DORUR227);
//   4. fills the statistics cache from the day tables, retrying every 15
//      seconds (DORUR308/309, DORUR219);
//   5. initialises the ORB ("omniORB2") and the BOA ("omniORB2_BOA") with
//      the arguments of orb_arguments.h and the trace level of
//      orb_trace_level.h, makes one servant ready under a fixed object key
//      (so that the reference stays the same on a fixed port), logs the
//      stringified reference (INFO DORUR302) and writes it to the reference
//      file (reference_file.h; MAJOR DORUR236 when that fails);
//   6. starts the directory thread (dorurLDAPThread) with the reference;
//   7. blocks in the BOA (impl_is_ready) until stopCorbaServer shuts it
//      down (MAJOR DORUR201), then destroys the BOA and the ORB.
// ORB set-up failures end the thread with FATAL DORUR108 (DORUR109 when
// the BOA throws while serving, DORUR110 when the directory thread cannot
// start); the process keeps running. No request is dispatched before step
// 7, so none is answered before the cache is filled.
//
// The retry pause is 15 seconds; the environment variable
// PQTAL_STARTUP_RETRY_MS (milliseconds, 1 or more) shortens it for tests.
//
// Stopping: stopCorbaServer makes a retry pause end at once and the thread
// give up (debug "END"), or shuts a serving BOA down. The process's
// shutdown uses it so that no request arrives once the statement queue
// has stopped.

#ifndef PQTAL_SERVER_HOST_CORBA_SERVER_H_
#define PQTAL_SERVER_HOST_CORBA_SERVER_H_

#include <chrono>
#include <string>

// The thread's function; returns 0.
int dorurCorbaServer();

// Asks the server thread to end (see above). Any thread; may be called
// more than once.
void stopCorbaServer();

// After stopCorbaServer: waits up to `limit` for a running server thread to
// return. True when it has returned or never ran.
bool waitForCorbaServerEnd(std::chrono::milliseconds limit);

// The pause between start-up retries.
std::chrono::milliseconds startupRetryPause();

#endif  // PQTAL_SERVER_HOST_CORBA_SERVER_H_
