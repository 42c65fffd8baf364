#include "server/host/server_globals.h"

ServerGlobals& serverGlobals() {
  // Never destroyed: threads still running while the process ends read it.
  static ServerGlobals* const globals = new ServerGlobals();
  return *globals;
}

namespace {

// Creates the record during static initialisation, before main runs.
[[maybe_unused]] ServerGlobals& g_createdBeforeMain = serverGlobals();

}  // namespace
