// LoadStats: the outcome of calling one operation many times (--count,
// --threads): how many calls completed, in how long, and with which
// result codes.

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

  double CallsPerSecond() const { return seconds > 0 ? static_cast<double>(calls) / seconds : 0; }
};

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_LOAD_STATS_H_
