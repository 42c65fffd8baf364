// dorurNTService: the server's service. Its hooks stop the active
// recordings and close the database connection; the actions are given by
// the start-up code, which owns the core and database objects.
//
// Constructed with version 4.5, no dependencies, own-process service type
// and controls stop, pause-and-continue and shutdown.
//
//   OnStop        stop_all_recordings, then disconnect_database
//   OnShutdown    disconnect_database (after the framework's OnStop, so the
//                 database is disconnected twice on a system shutdown)
//   OnInit        true
//   others        nothing beyond their debug line

#ifndef PQTAL_SERVER_HOST_SERVICE_DORUR_NT_SERVICE_H_
#define PQTAL_SERVER_HOST_SERVICE_DORUR_NT_SERVICE_H_

#include <functional>

#include "server/host/service/bnt_service_common.h"

namespace BvkStd {

struct DorurServiceActions {
  std::function<void()> stop_all_recordings;
  std::function<void()> disconnect_database;
};

class dorurNTService : public BNTServiceCommon {
 public:
  dorurNTService(BLog& log, const BWString& product_name, WorkerThreadFunction worker,
                 DorurServiceActions actions);
  ~dorurNTService() override;

  bool OnInit() override;
  void OnStop() override;
  void OnInterrogate() override;
  void OnPause() override;
  void OnContinue() override;
  void OnShutdown() override;

 private:
  const DorurServiceActions actions_;
};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_DORUR_NT_SERVICE_H_
