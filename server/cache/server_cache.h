// The server's one statistics cache.
//
// Every part of the server that feeds or reads today's statistics (request
// handlers, start-up population, daily cleanup, the "Dump Cache" command)
// uses this instance. It is created on first use, safely when two threads
// ask at once, and lives until the process ends.

#ifndef PQTAL_SERVER_CACHE_SERVER_CACHE_H_
#define PQTAL_SERVER_CACHE_SERVER_CACHE_H_

#include "server/cache/pqtal_cache.h"

PQTalCache& ServerCache();

#endif  // PQTAL_SERVER_CACHE_SERVER_CACHE_H_
