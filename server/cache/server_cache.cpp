#include "server/cache/server_cache.h"

PQTalCache& ServerCache() {
  // Never destroyed: request threads may still read it while the process
  // exits.
  static PQTalCache* const cache = new PQTalCache();
  return *cache;
}
