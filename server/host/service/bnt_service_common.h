// BNTServiceCommon: base of a program that can be installed and run as a
// system service (systemd on this platform).
//
//   MyService service(log, u"PQTalSvr", Worker, 4, 5, BWString(),
//                     kServiceWin32OwnProcess, kAcceptStopPauseShutdown);
//   if (service.ParseStandardArgs(arguments)) return 0;  // -v, -i, -u
//   service.StartService();  // returns when the service has stopped
//
// Installation: Install writes the unit file (systemd_unit.h) and records
// the service under the local machine's key
// SYSTEM\CurrentControlSet\Services\<name> (Type, Start, ErrorControl,
// ImagePath, DisplayName, ObjectName, DependOnService, UnitFile). A
// service is installed while its unit file exists. Nothing calls systemctl: the operator reloads and enables.
//
// Dispatch: StartService fails at once (last error 1063) unless the
// service manager started the process (service_notify.h). Otherwise it
// runs ServiceMain on a thread of its own and hands every control code
// that arrives as a signal (platform/control_signals.h) to Handler on the calling
// thread, until ServiceMain returns. Status reports go to the service
// manager through sd_notify.
//
// Pause and continue: the worker is not suspended from outside; it gets a
// PauseGate (pause_gate.h), which Pause closes and Continue opens, and
// waits at it at points where it holds nothing. Threads the worker started
// go on running. When the service stops, the gate is closed for good and
// the worker is left to end on its own; it is never joined, since the
// server's worker may be waiting in the ORB until the process ends.
//
// Events (service_events.h) and debug lines (level 1) go to the log given
// to the constructor; every method's lines carry its name as label.
//
// Thread-safety: Handler runs on the dispatcher's thread and ServiceMain
// on its own; the status record is guarded by a lock, `running` is atomic.
// One service object per process: the constructor makes it the one that
// the static ServiceMain and Handler use.

#ifndef PQTAL_SERVER_HOST_SERVICE_BNT_SERVICE_COMMON_H_
#define PQTAL_SERVER_HOST_SERVICE_BNT_SERVICE_COMMON_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.h"
#include "common/string/bwstring.h"
#include "server/host/service/auto_reset_event.h"
#include "platform/control_signals.h"
#include "platform/thread_annotations.h"
#include "server/host/service/pause_gate.h"
#include "server/host/service/service_state.h"

namespace BvkStd {

// Win32 ERROR_FAILED_SERVICE_CONTROLLER_CONNECT: not started as a service.
inline constexpr int32_t kErrorNotStartedAsService = 1063;
// Win32 ERROR_SERVICE_EXISTS.
inline constexpr int32_t kErrorServiceExists = 1073;

class BNTServiceCommon {
 public:
  using WorkerThreadFunction = std::function<void(PauseGate& gate)>;

  BNTServiceCommon(BLog& log, const BWString& service_name, WorkerThreadFunction worker,
                   uint32_t major_version, uint32_t minor_version, const BWString& dependencies,
                   uint32_t service_type, uint32_t controls_accepted);
  virtual ~BNTServiceCommon();
  BNTServiceCommon(const BNTServiceCommon&) = delete;
  BNTServiceCommon& operator=(const BNTServiceCommon&) = delete;

  // `arguments` as the program got them, the program's name first. True
  // when the first argument was handled ("-v", "-i", "-u" in any case) or
  // rejected (BV1002): the program is to end. False without arguments.
  bool ParseStandardArgs(const std::vector<BWString>& arguments);

  bool IsInstalled();
  bool Install();
  bool Uninstall();
  // The system error of the last failing Install or Uninstall: an errno
  // value for the unit file, a Win32 code for the registry.
  int32_t last_error() const { return last_error_; }

  bool StartService();
  static void ServiceMain();
  static void Handler(uint32_t control);

  void SetStatus(uint32_t state);
  bool Initialize();

  ServiceStatus status() const;
  bool running() const { return running_.load(); }
  const BWString& service_name() const { return service_name_; }

  // The object the static entry points use; null when none.
  static BNTServiceCommon* Instance();

  virtual bool OnInit();
  virtual void OnStop();
  virtual void OnInterrogate();
  virtual void OnPause();
  virtual void OnContinue();
  virtual void OnShutdown();
  virtual bool OnUserControl(uint32_t control);

 protected:
  BLog& log() { return log_; }

 private:
  void Main();
  void HandleControl(uint32_t control);
  // Installs or removes the registry record; a Win32 code.
  int32_t WriteServiceRecord(const std::string& executable, const std::string& unit_file);
  int32_t DeleteServiceRecord();

  BLog& log_;
  const BWString service_name_;
  const uint32_t major_version_;
  const uint32_t minor_version_;
  mutable pqtal::Mutex status_mutex_;
  uint32_t status_handle_ PQTAL_GUARDED_BY(status_mutex_) = 0;
  ServiceStatus status_ PQTAL_GUARDED_BY(status_mutex_);
  std::atomic<bool> running_{false};
  const BWString dependencies_;
  std::thread worker_thread_;
  AutoResetEvent stop_event_;
  const WorkerThreadFunction worker_;
  // Shared with the worker thread, which may outlive this object.
  std::shared_ptr<PauseGate> pause_gate_ = std::make_shared<PauseGate>();
  // The dispatcher's signal route while StartService runs.
  std::atomic<pqtal::platform::ControlSignals*> control_signals_{nullptr};
  int32_t last_error_ = 0;
};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_BNT_SERVICE_COMMON_H_
