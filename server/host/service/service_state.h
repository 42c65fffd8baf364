// The service status values the framework reports: states, control codes,
// service types and accepted controls, with the Win32 numbers the rest of
// the system knows them by.

#ifndef PQTAL_SERVER_HOST_SERVICE_SERVICE_STATE_H_
#define PQTAL_SERVER_HOST_SERVICE_SERVICE_STATE_H_

#include <cstdint>

namespace BvkStd {

inline constexpr uint32_t kServiceStopped = 1;
inline constexpr uint32_t kServiceStartPending = 2;
inline constexpr uint32_t kServiceStopPending = 3;
inline constexpr uint32_t kServiceRunning = 4;
inline constexpr uint32_t kServiceContinuePending = 5;
inline constexpr uint32_t kServicePausePending = 6;
inline constexpr uint32_t kServicePaused = 7;

inline constexpr uint32_t kControlStop = 1;
inline constexpr uint32_t kControlPause = 2;
inline constexpr uint32_t kControlContinue = 3;
inline constexpr uint32_t kControlInterrogate = 4;
inline constexpr uint32_t kControlShutdown = 5;
// Codes from here on are the service's own.
inline constexpr uint32_t kFirstUserControl = 128;

inline constexpr uint32_t kServiceWin32OwnProcess = 0x10;
inline constexpr uint32_t kServiceInteractiveProcess = 0x100;
// Stop, pause-and-continue and shutdown.
inline constexpr uint32_t kAcceptStopPauseShutdown = 7;

// The system's status record, reported with every state change.
struct ServiceStatus {
  uint32_t service_type = 0;
  uint32_t current_state = 0;
  uint32_t controls_accepted = 0;
  uint32_t exit_code = 0;
  uint32_t service_specific_exit_code = 0;
  uint32_t check_point = 0;
  uint32_t wait_hint = 0;
};

// "SERVICE_STOPPED" ... "SERVICE_PAUSED"; "Unknown Service State" for any
// other value.
const char16_t* ServiceStateName(uint32_t state);

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_SERVICE_STATE_H_
