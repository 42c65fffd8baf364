// The log object every part of the request layer writes to, and the thread
// id its lock lines carry.
//
// Until the server's start-up code owns a log of its own, the request layer
// writes to the process default log; this is the one place to change when
// that log arrives.

#ifndef PQTAL_SERVER_REQUEST_SERVER_LOG_H_
#define PQTAL_SERVER_REQUEST_SERVER_LOG_H_

#include "common/log/log.h"
#include "platform/process.h"

namespace pqtal {

// Never null.
inline BvkStd::BLog* ServerLog() { return BvkStd::BLog::GetDefault(); }

// The kernel's id of the calling thread, as the lock lines print it.
using platform::CurrentThreadId;

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_SERVER_LOG_H_
