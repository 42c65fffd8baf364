// The events of the service framework, code and message format. On Windows
// the executable's message table only frames an event's single insertion
// string; the texts themselves always lived in the code, and here they
// live in this one table.

#ifndef PQTAL_SERVER_HOST_SERVICE_SERVICE_EVENTS_H_
#define PQTAL_SERVER_HOST_SERVICE_SERVICE_EVENTS_H_

namespace BvkStd {

struct ServiceEvent {
  const char16_t* code;
  const char16_t* format;
};

// FATAL
inline constexpr ServiceEvent kEventInstallFailed{u"BV1000", u"%s failed to install. Error %d\n"};
inline constexpr ServiceEvent kEventRemoveFailed{u"BV1001", u"Could not remove %s. Error %d\n"};
inline constexpr ServiceEvent kEventInvalidArguments{u"BV1002", u"Invalid Arguments, Exiting\n"};
inline constexpr ServiceEvent kEventNoControlHandler{
    u"BV1003", u"The Control handler could not be installed\n"};
inline constexpr ServiceEvent kEventInitFailed{u"BV1004", u"The initialization process failed\n"};
// MAJOR
inline constexpr ServiceEvent kEventInvalidRequest{u"BV2000", u"Invalid Request.\n"};
// INFO
inline constexpr ServiceEvent kEventVersion{u"BV3000", u"%s Version %d.%d\n"};
inline constexpr ServiceEvent kEventInstalledState{u"BV3001", u"The service is %s installed\n"};
inline constexpr ServiceEvent kEventAlreadyInstalled{u"BV3002", u"%s is already installed\n"};
inline constexpr ServiceEvent kEventInstalled{u"BV3003", u"%s installed\n"};
inline constexpr ServiceEvent kEventNotInstalled{u"BV3004", u"%s is not installed\n"};
inline constexpr ServiceEvent kEventRemoved{u"BV3005", u"%s removed.\n"};
inline constexpr ServiceEvent kEventServiceRemoved{u"BV3006", u"Service Removed\n"};
inline constexpr ServiceEvent kEventServiceNotRemoved{u"BV3007", u"Service Not Removed\n"};
inline constexpr ServiceEvent kEventStarted{u"BV3008", u"Service Started\n"};
inline constexpr ServiceEvent kEventStopMessage{u"BV3009", u"Service Control Stop message\n"};
inline constexpr ServiceEvent kEventStopped{u"BV3010", u"Service Stopped\n"};
inline constexpr ServiceEvent kEventPauseMessage{u"BV3011", u"Service Control Pause message\n"};
inline constexpr ServiceEvent kEventPaused{u"BV3012", u"Service Paused\n"};
inline constexpr ServiceEvent kEventContinueMessage{
    u"BV3013", u"Service Control Continue message\n"};
inline constexpr ServiceEvent kEventShutdownMessage{
    u"BV3015", u"Service Control Shutdown message\n"};
inline constexpr ServiceEvent kEventShutdownStopped{u"BV3016", u"Service Stopped\n"};
inline constexpr ServiceEvent kEventUserControl{u"BV3017", u"Service User Control message\n"};

}  // namespace BvkStd

#endif  // PQTAL_SERVER_HOST_SERVICE_SERVICE_EVENTS_H_
