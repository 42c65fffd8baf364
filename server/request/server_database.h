// The server's one database object, as the request layer reaches it.
//
// The server thread creates the PQTalDB (for the data source "PQTalSvrDB")
// before the servant is ready and registers it here; it lives until the
// process ends. Until then the operations that need it fail with an
// exception, which the servant's frame reports.

#ifndef PQTAL_SERVER_REQUEST_SERVER_DATABASE_H_
#define PQTAL_SERVER_REQUEST_SERVER_DATABASE_H_

#include "server/persistence/db/pqtal_db.h"

namespace pqtal {

// Registers the database object (null unregisters it). Not owned.
void SetServerDatabase(PQTalDB* database);
// The registered object; throws std::logic_error when there is none.
PQTalDB& ServerDatabase();

}  // namespace pqtal

#endif  // PQTAL_SERVER_REQUEST_SERVER_DATABASE_H_
