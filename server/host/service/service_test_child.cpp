// A service program for the service tests.
//
//   pqtal_service_test_child <sandbox directory>
//
// Logs into the sandbox's log files, runs a dorurNTService whose worker
// appends one byte to <sandbox>/ticks per pass through its pause gate and
// whose actions append their names to <sandbox>/actions, then calls
// StartService. Exit code 0 when the dispatcher ran, 3 when it refused
// (not started by the service manager); either way <sandbox>/shutdown is
// written last, as the program's shutdown would.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "server/host/service/bnt_event_log.h"
#include "server/host/service/dorur_nt_service.h"

namespace {

void Append(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const std::string dir = argv[1];
  BvkStd::BNTEventLog log;
  if (!log.Init(BvkStd::BPath(dir + "/config/PQTalSvr.cfg"),
                BvkStd::BPath(dir + "/log/PQTalSvr.log"), BvkStd::BPath(dir + "/log/PQTalSvr.dbg"),
                BvkStd::BWString(u"PQTalSvr"), BvkStd::BPath(std::string(argv[0])), 0, true)) {
    return 1;
  }
  const std::string ticks = dir + "/ticks";
  const std::string actions = dir + "/actions";
  bool dispatched;
  {
    BvkStd::dorurNTService service(
        log, u"PQTalSvr",
        [ticks](BvkStd::PauseGate& gate) {
          while (gate.WaitWhilePaused()) {
            Append(ticks, ".");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        },
        BvkStd::DorurServiceActions{[actions] { Append(actions, "stop_all_recordings\n"); },
                                    [actions] { Append(actions, "disconnect_database\n"); }});
    dispatched = service.StartService();
  }
  Append(dir + "/shutdown", dispatched ? "dispatched\n" : "refused\n");
  return dispatched ? 0 : 3;
}
