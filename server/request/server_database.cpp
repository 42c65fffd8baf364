#include "server/request/server_database.h"

#include <atomic>
#include <stdexcept>

namespace pqtal {

namespace {
std::atomic<PQTalDB*> g_database{nullptr};
}  // namespace

void SetServerDatabase(PQTalDB* database) { g_database.store(database); }

PQTalDB& ServerDatabase() {
  PQTalDB* database = g_database.load();
  if (database == nullptr) throw std::logic_error("the database object is not created yet");
  return *database;
}

}  // namespace pqtal
