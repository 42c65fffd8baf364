#include "server/host/orb_trace_level.h"

int orbTraceLevel(const BvkStd::BLog& log) {
  for (int level = 25; level >= 6; --level) {
    if (!log.IsEnabled(level)) continue;
    if (level >= 11 && level <= 14) return 5;
    return level - 5;
  }
  return 0;
}
