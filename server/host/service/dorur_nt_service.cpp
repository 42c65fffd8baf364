#include "server/host/service/dorur_nt_service.h"

namespace BvkStd {

dorurNTService::dorurNTService(BLog& log, const BWString& product_name,
                               WorkerThreadFunction worker, DorurServiceActions actions)
    : BNTServiceCommon(log, product_name, std::move(worker), 4, 5, BWString(),
                       kServiceWin32OwnProcess, kAcceptStopPauseShutdown),
      actions_(std::move(actions)) {}

dorurNTService::~dorurNTService() {
  log().Debug(1, u"dorurNTService::~dorurNTService", u"Begin\n");
}

bool dorurNTService::OnInit() {
  log().Debug(1, u"dorurNTService::OnInit", u"Begin\n");
  return true;
}

void dorurNTService::OnStop() {
  log().Debug(1, u"dorurNTService::OnStop", u"Begin\n");
  if (actions_.stop_all_recordings) actions_.stop_all_recordings();
  if (actions_.disconnect_database) actions_.disconnect_database();
}

void dorurNTService::OnInterrogate() {
  log().Debug(1, u"dorurNTService::OnInterrogate", u"Begin\n");
}

void dorurNTService::OnPause() { log().Debug(1, u"dorurNTService::OnPause", u"Begin\n"); }

void dorurNTService::OnContinue() { log().Debug(1, u"dorurNTService::OnContinue", u"Begin\n"); }

void dorurNTService::OnShutdown() {
  log().Debug(1, u"dorurNTService::OnShutdown", u"Begin\n");
  if (actions_.disconnect_database) actions_.disconnect_database();
}

}  // namespace BvkStd
