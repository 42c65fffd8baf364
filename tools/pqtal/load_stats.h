// LoadStats: the outcome of calling one operation many times (--count,
// --threads): how many calls completed, in how long, with which result
// codes, and how many ended without an answer.

#ifndef PQTAL_TOOLS_PQTAL_LOAD_STATS_H_
#define PQTAL_TOOLS_PQTAL_LOAD_STATS_H_

#include <cstdint>
#include <map>
#include <string>

namespace pqtal::client {

struct LoadStats {
  uint64_t calls = 0;  // calls that returned a result code
  uint32_t threads = 0;
  double seconds = 0;
  std::map<int, uint64_t> results;  // result code -> number of calls
  // The first non-zero result code received, or 0 when every call gave 0.
  int16_t first_failure = 0;
  // Calls that ended with a CORBA exception instead of a result code. The
  // first such exception stops the run; calls under way in other threads
  // at that moment may fail too.
  uint64_t failed = 0;
  std::string failure;       // the first exception, as Describe() names it
  bool unreachable = false;  // whether that exception means the server was not reached

  double CallsPerSecond() const { return seconds > 0 ? static_cast<double>(calls) / seconds : 0; }
};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_LOAD_STATS_H_
