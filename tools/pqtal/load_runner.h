// RunLoad: calls one operation many times with the same arguments, for
// simple load tests and demonstrations (--count, --threads).
//
// `count` calls in all are spread over `threads` threads, which take the
// next call from a shared counter and share the one object reference (the
// ORB opens a connection per concurrent call). The first CORBA system
// exception in any thread stops every thread; the calls that ended with one
// are counted in LoadStats::failed, beside the answered ones.

#ifndef PQTAL_TOOLS_PQTAL_LOAD_RUNNER_H_
#define PQTAL_TOOLS_PQTAL_LOAD_RUNNER_H_

#include <cstdint>

#include "tools/pqtal/load_stats.h"
#include "tools/pqtal/operation_table.h"

namespace pqtal::client {

LoadStats RunLoad(const OperationSpec& operation, dorurInterface_ptr server,
                  const ArgumentValues& args, uint64_t count, uint32_t threads);

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_LOAD_RUNNER_H_
