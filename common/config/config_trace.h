// The hook through which the configuration reader explains itself.
//
// The reader writes its DEBUG level 3 traces ("Couldn't find Section:%s" and
// the like) through the process default log. The log lives above this
// library layer, so it installs itself here; until it does, traces go
// nowhere.

#ifndef PQTAL_COMMON_CONFIG_CONFIG_TRACE_H_
#define PQTAL_COMMON_CONFIG_CONFIG_TRACE_H_

#include "common/string/bwstring.h"

namespace BvkStd {

struct ConfigTraceHook {
  // True when a DEBUG line of `level` would be written.
  bool (*is_enabled)(int level);
  // Writes one finished DEBUG line.
  void (*write)(int level, const BWString& label, const BWString& message);
};

// Installs the hook (null removes it). Safe to call from any thread. The
// hook must stay valid for as long as a reader may still be using it: in
// practice, for the rest of the process.
void SetConfigTraceHook(const ConfigTraceHook* hook);
const ConfigTraceHook* GetConfigTraceHook();

}  // namespace BvkStd

#endif  // PQTAL_COMMON_CONFIG_CONFIG_TRACE_H_
