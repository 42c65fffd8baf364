#include "server/host/service/bnt_service_common.h"

#include <cerrno>
#include <system_error>

#include "common/registry/reg_key.h"
#include "platform/file.h"
#include "platform/registry/registry.h"
#include "server/host/service/service_events.h"
#include "server/host/service/service_notify.h"
#include "server/host/service/systemd_unit.h"
#include "common/string/ascii_case.h"

namespace BvkStd {

using pqtal::platform::ControlSignals;

namespace {

std::atomic<BNTServiceCommon*> g_service{nullptr};

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr uint32_t kStartAutomatic = 2;
constexpr uint32_t kErrorControlNormal = 1;

bool EqualsIgnoringCase(const BWString& text, const char16_t* ascii) {
  size_t i = 0;
  for (; ascii[i] != u'\0'; ++i) {
    if (i >= text.size()) return false;
    if (ToLowerAscii(text[i]) != ascii[i]) return false;
  }
  return i == text.size();
}

int32_t SetText(BRegKey& key, const char* name, DWORD type, const std::string& text) {
  return RegSetValueEx(key.handle(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

}  // namespace

BNTServiceCommon::BNTServiceCommon(BLog& log, const BWString& service_name,
                                   WorkerThreadFunction worker, uint32_t major_version,
                                   uint32_t minor_version, const BWString& dependencies,
                                   uint32_t service_type, uint32_t controls_accepted)
    : log_(log),
      service_name_(service_name),
      major_version_(major_version),
      minor_version_(minor_version),
      dependencies_(dependencies),
      worker_(std::move(worker)) {
  status_.service_type = service_type;
  status_.current_state = kServiceStopped;
  status_.controls_accepted = controls_accepted;
  g_service.store(this);
}

BNTServiceCommon::~BNTServiceCommon() {
  log_.Debug(1, u"BNTServiceCommon::~BNTServiceCommon", u"Begin\n");
  BNTServiceCommon* self = this;
  g_service.compare_exchange_strong(self, nullptr);
  // A worker still running keeps its own reference to the gate.
  pause_gate_->Close();
  if (worker_thread_.joinable()) worker_thread_.detach();
}

BNTServiceCommon* BNTServiceCommon::Instance() { return g_service.load(); }

ServiceStatus BNTServiceCommon::status() const {
  pqtal::MutexLock lock(status_mutex_);
  return status_;
}

bool BNTServiceCommon::ParseStandardArgs(const std::vector<BWString>& arguments) {
  constexpr char16_t kLabel[] = u"BNTServiceCommon::ParseStandardArgs";
  if (arguments.size() < 2) return false;
  const BWString& option = arguments[1];
  if (EqualsIgnoringCase(option, u"-v")) {
    log_.Info(kLabel, kEventVersion.code, kEventVersion.format, service_name_, major_version_,
              minor_version_);
    log_.Info(kLabel, kEventInstalledState.code, kEventInstalledState.format,
              IsInstalled() ? u"currently" : u"not");
  } else if (EqualsIgnoringCase(option, u"-i")) {
    if (IsInstalled()) {
      log_.Info(kLabel, kEventAlreadyInstalled.code, kEventAlreadyInstalled.format, service_name_);
    } else if (Install()) {
      log_.Info(kLabel, kEventInstalled.code, kEventInstalled.format, service_name_);
    } else {
      log_.Fatal(kLabel, kEventInstallFailed.code, kEventInstallFailed.format, service_name_,
                 last_error_);
    }
  } else if (EqualsIgnoringCase(option, u"-u")) {
    if (!IsInstalled()) {
      log_.Info(kLabel, kEventNotInstalled.code, kEventNotInstalled.format, service_name_);
    } else if (Uninstall()) {
      log_.Info(kLabel, kEventRemoved.code, kEventRemoved.format, service_name_);
    } else {
      log_.Fatal(kLabel, kEventRemoveFailed.code, kEventRemoveFailed.format, service_name_,
                 last_error_);
    }
  } else {
    log_.Fatal(kLabel, kEventInvalidArguments.code, kEventInvalidArguments.format);
  }
  return true;
}

bool BNTServiceCommon::IsInstalled() {
  return pqtal::platform::PathExists(UnitFilePath(service_name_));
}

bool BNTServiceCommon::Install() {
  const std::string executable = OwnExecutablePath();
  if (executable.empty()) {
    last_error_ = errno;
    return false;
  }
  const std::string unit_file = UnitFilePath(service_name_);
  if (pqtal::platform::PathExists(unit_file)) {
    last_error_ = kErrorServiceExists;
    return false;
  }
  if (!pqtal::platform::CreateNewFile(unit_file, UnitFileText(service_name_, executable, dependencies_), 0644)) {
    last_error_ = errno == EEXIST ? kErrorServiceExists : errno;
    return false;
  }
  const int32_t result = WriteServiceRecord(executable, unit_file);
  if (result != ERROR_SUCCESS) {
    // Half an installation would make IsInstalled lie; take it back.
    pqtal::platform::RemoveFile(unit_file);
    DeleteServiceRecord();
    last_error_ = result;
    return false;
  }
  return true;
}

int32_t BNTServiceCommon::WriteServiceRecord(const std::string& executable,
                                             const std::string& unit_file) {
  BWString path(kServicesKey);
  path += service_name_;
  BRegKey key;
  int32_t result = key.Create(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, REG_OPTION_NON_VOLATILE);
  if (result != ERROR_SUCCESS) return result;
  const int32_t results[] = {
      key.SetDWORD(BWString(u"Type"), status().service_type | kServiceInteractiveProcess),
      key.SetDWORD(BWString(u"Start"), kStartAutomatic),
      key.SetDWORD(BWString(u"ErrorControl"), kErrorControlNormal),
      SetText(key, "ImagePath", REG_EXPAND_SZ, executable),
      key.SetString(BWString(u"DisplayName"), service_name_),
      key.SetString(BWString(u"ObjectName"), BWString(u"LocalSystem")),
      key.SetString(BWString(u"UnitFile"), BWString(unit_file.c_str(), BWString::kUtf8)),
  };
  for (int32_t r : results) {
    if (r != ERROR_SUCCESS) return r;
  }
  if (!dependencies_.empty()) {
    // REG_MULTI_SZ: the names, each ended by a zero, and one more zero.
    BWString list = dependencies_;
    list += u'\0';
    std::string narrow(list.Narrow(), list.size());
    narrow += '\0';
    result = RegSetValueEx(key.handle(), "DependOnService", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(narrow.data()),
                           static_cast<DWORD>(narrow.size()));
  }
  return result;
}

int32_t BNTServiceCommon::DeleteServiceRecord() {
  BWString path(kServicesKey);
  path += service_name_;
  BRegKey key;
  const int32_t result = key.DeleteKey(HKEY_LOCAL_MACHINE, path);
  return result == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : result;
}

bool BNTServiceCommon::Uninstall() {
  constexpr char16_t kLabel[] = u"BNTServiceCommon::Uninstall";
  const std::string unit_file = UnitFilePath(service_name_);
  if (!pqtal::platform::PathExists(unit_file)) {
    last_error_ = ENOENT;
    return false;
  }
  bool removed = pqtal::platform::RemoveFile(unit_file) == pqtal::platform::RemoveResult::kRemoved;
  if (!removed) last_error_ = errno;
  if (removed) {
    const int32_t result = DeleteServiceRecord();
    if (result != ERROR_SUCCESS) {
      last_error_ = result;
      removed = false;
    }
  }
  if (removed) {
    log_.Info(kLabel, kEventServiceRemoved.code, kEventServiceRemoved.format);
  } else {
    log_.Info(kLabel, kEventServiceNotRemoved.code, kEventServiceNotRemoved.format);
  }
  return removed;
}

bool BNTServiceCommon::StartService() {
  constexpr char16_t kLabel[] = u"BNTServiceCommon::StartService";
  log_.Debug(1, kLabel, u"Calling StartServiceCtrlDispatcher\n");
  bool dispatched = false;
  if (!StartedByServiceManager()) {
    last_error_ = kErrorNotStartedAsService;
  } else {
    ControlSignals signals;
    if (!signals.ok()) {
      last_error_ = errno;
    } else {
      control_signals_.store(&signals);
      try {
        std::thread service_main([&signals] {
          ServiceMain();
          signals.Wake();
        });
        uint32_t control = 0;
        while (signals.Next(&control)) Handler(control);
        service_main.join();
        dispatched = true;
      } catch (const std::system_error& error) {
        last_error_ = error.code().value();
      }
      control_signals_.store(nullptr);
    }
  }
  log_.Debug(1, kLabel, u"Returned from StartServiceCtrlDispatcher\n");
  return dispatched;
}

void BNTServiceCommon::ServiceMain() {
  if (BNTServiceCommon* service = Instance()) service->Main();
}

void BNTServiceCommon::Main() {
  constexpr char16_t kLabel[] = u"BNTServiceCommon::ServiceMain";
  log_.Debug(1, kLabel, u"Begin\n");
  {
    pqtal::MutexLock lock(status_mutex_);
    status_.current_state = kServiceStartPending;
  }
  ControlSignals* signals = control_signals_.load();
  if (signals == nullptr || !signals->InstallHandlers()) {
    log_.Fatal(kLabel, kEventNoControlHandler.code, kEventNoControlHandler.format);
    return;
  }
  {
    pqtal::MutexLock lock(status_mutex_);
    status_handle_ = signals->handle();
  }
  if (!Initialize()) {
    SetStatus(kServiceStopped);
    log_.Debug(1, kLabel, u"End\n");
    return;
  }
  running_.store(true);
  {
    pqtal::MutexLock lock(status_mutex_);
    status_.exit_code = 0;
    status_.check_point = 0;
    status_.wait_hint = 0;
  }
  SetStatus(kServiceStartPending);
  try {
    worker_thread_ = std::thread([worker = worker_, gate = pause_gate_] { worker(*gate); });
  } catch (const std::system_error&) {
    return;
  }
  SetStatus(kServiceRunning);
  stop_event_.Wait();
  // The worker is not ended: it sees the closed gate at its next stop, or
  // stays where it waits until the process ends.
  pause_gate_->Close();
  worker_thread_.detach();
  SetStatus(kServiceStopped);
  log_.Debug(1, kLabel, u"End\n");
}

bool BNTServiceCommon::Initialize() {
  constexpr char16_t kLabel[] = u"BNTServiceCommon::Initialize";
  log_.Debug(1, kLabel, u"Begin\n");
  SetStatus(kServiceStartPending);
  errno = 0;
  const bool initialised = OnInit();
  {
    pqtal::MutexLock lock(status_mutex_);
    status_.exit_code = static_cast<uint32_t>(errno);
    status_.check_point = 0;
    status_.wait_hint = 0;
  }
  if (!initialised) {
    log_.Fatal(kLabel, kEventInitFailed.code, kEventInitFailed.format);
    SetStatus(kServiceStopped);
    return false;
  }
  log_.Info(kLabel, kEventStarted.code, kEventStarted.format);
  SetStatus(kServiceRunning);
  log_.Debug(1, kLabel, u"End\n");
  return true;
}

void BNTServiceCommon::SetStatus(uint32_t state) {
  pqtal::MutexLock lock(status_mutex_);
  log_.Debug(1, u"BNTServiceCommon::SetStatus", u"Status(%lu, %lu - %s)\n", status_handle_, state,
             ServiceStateName(state));
  status_.current_state = state;
  status_.check_point = 0;
  status_.wait_hint = 0;
  NotifyServiceManager(status_);
}

void BNTServiceCommon::Handler(uint32_t control) {
  if (BNTServiceCommon* service = Instance()) service->HandleControl(control);
}

void BNTServiceCommon::HandleControl(uint32_t control) {
  constexpr char16_t kLabel[] = u"BNTServiceCommon::Handler";
  log_.Debug(1, kLabel, u"Begin(%lu)\n", control);
  switch (control) {
    case kControlStop:
      log_.Info(kLabel, kEventStopMessage.code, kEventStopMessage.format);
      SetStatus(kServiceStopPending);
      OnStop();
      running_.store(false);
      stop_event_.Set();
      SetStatus(kServiceStopped);
      log_.Info(kLabel, kEventStopped.code, kEventStopped.format);
      break;
    case kControlPause:
      log_.Info(kLabel, kEventPauseMessage.code, kEventPauseMessage.format);
      SetStatus(kServicePausePending);
      running_.store(false);
      OnPause();
      pause_gate_->Pause();
      SetStatus(kServicePaused);
      log_.Info(kLabel, kEventPaused.code, kEventPaused.format);
      break;
    case kControlContinue:
      log_.Info(kLabel, kEventContinueMessage.code, kEventContinueMessage.format);
      SetStatus(kServiceContinuePending);
      running_.store(true);
      OnContinue();
      pause_gate_->Resume();
      SetStatus(kServiceRunning);
      break;
    case kControlInterrogate:
      OnInterrogate();
      break;
    case kControlShutdown:
      log_.Info(kLabel, kEventShutdownMessage.code, kEventShutdownMessage.format);
      SetStatus(kServiceStopPending);
      OnStop();
      running_.store(false);
      stop_event_.Set();
      SetStatus(kServiceStopped);
      log_.Info(kLabel, kEventShutdownStopped.code, kEventShutdownStopped.format);
      OnShutdown();
      break;
    default: {
      log_.Info(kLabel, kEventUserControl.code, kEventUserControl.format);
      const bool accepted = control >= kFirstUserControl && OnUserControl(control);
      if (!accepted) log_.Major(kLabel, kEventInvalidRequest.code, kEventInvalidRequest.format);
      break;
    }
  }
  const ServiceStatus now = status();
  uint32_t handle;
  {
    pqtal::MutexLock lock(status_mutex_);
    handle = status_handle_;
  }
  log_.Debug(1, kLabel, "End with Updated status (%lu, %lu)\n", handle, now.current_state);
}

bool BNTServiceCommon::OnInit() {
  log_.Debug(1, u"BNTServiceCommon::OnInit", u"Begin\n");
  return true;
}
void BNTServiceCommon::OnStop() { log_.Debug(1, u"BNTServiceCommon::OnStop", u"Begin\n"); }
void BNTServiceCommon::OnInterrogate() {
  log_.Debug(1, u"BNTServiceCommon::OnInterrogate", u"Begin\n");
}
void BNTServiceCommon::OnPause() { log_.Debug(1, u"BNTServiceCommon::OnPause", u"Begin\n"); }
void BNTServiceCommon::OnContinue() {
  log_.Debug(1, u"BNTServiceCommon::OnContinue", u"Begin\n");
}
void BNTServiceCommon::OnShutdown() {
  log_.Debug(1, u"BNTServiceCommon::OnShutdown", u"Begin\n");
}
bool BNTServiceCommon::OnUserControl(uint32_t control) {
  log_.Debug(1, u"BNTServiceCommon::OnUserControl", u"Begin (%8.8lXH)\n", control);
  return false;
}

}  // namespace BvkStd
