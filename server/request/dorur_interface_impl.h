// CDorurInterfaceImpl: the CORBA servant of dorurInterface (BOA).
//
// For every operation it converts the request's WideText arguments into
// wide strings, calls the request core (CDorurCritSection, or
// CDorurCritSectionOther for global IDs) and returns the core's result
// code. No exception ever leaves an operation: each one is caught, reported
// as a MAJOR event with the operation's own event code, and answered with
// the operation's fixed result (kResultServerError, or kResultSuccess for
// the three operations whose work is only queued). Out sequences are always
// returned, empty unless the core filled them.
//
// The servant holds no state of its own: it works on the core, the global-ID
// object and the statement queue it is made with (by default the process's
// ones). The server creates one instance and makes it ready on its BOA.
// Operations run concurrently on the ORB's threads.

#ifndef PQTAL_SERVER_REQUEST_DORUR_INTERFACE_IMPL_H_
#define PQTAL_SERVER_REQUEST_DORUR_INTERFACE_IMPL_H_

#include "dorurInterface.hh"

class CDorurCritSection;
class CDorurCritSectionOther;
class CQueueDB;

class CDorurInterfaceImpl : public _sk_dorurInterface {
 public:
  // On the process's core, global-ID object and statement queue.
  CDorurInterfaceImpl();
  // The same; a fixed object key keeps the object reference the same
  // across restarts on a fixed port.
  explicit CDorurInterfaceImpl(const omniOrbBoaKey& key);
  // On the given parts, which must outlive the servant.
  CDorurInterfaceImpl(CDorurCritSection& core, CDorurCritSectionOther& ids, CQueueDB& queue);
  ~CDorurInterfaceImpl() override = default;

  // In the interface's declaration order.
  ResultCode login() override;
  ResultCode getGlobalID(CORBA::ULong& globalID) override;
  ResultCode updateData(CORBA::ULong globalID, CORBA::ULong dataElement,
                        const WideText& dataValue, CORBA::ULong reserved,
                        CORBA::Short saveFlag) override;
  ResultCode agentStateChange(CORBA::ULong globalID, CORBA::Long secsDurationInState,
                              const WideText& agentID, const WideText& agentExtension,
                              CORBA::Long agentPrevState, CORBA::Long agentReasonCode) override;
  ResultCode getAgentStateLog(CORBA::ULong filterGID, CORBA::Long filterDate,
                              const WideText& filterAID, const WideText& filterExtension,
                              AgentStateList_out records) override;
  ResultCode writeCall(CORBA::ULong globalID, CORBA::Long secsSinceCallDelivered,
                       CORBA::Long secsSinceCallEstablished, const WideText& userID,
                       CORBA::Long userType, const WideText& userExtension,
                       const WideText& userTeam, const WideText& userWorkflowGrp,
                       CORBA::Long callID, CORBA::Long callAnswered, CORBA::Long callDirection,
                       CORBA::Long callQueueID, const WideText& callWrapupData,
                       const WideText& calledPartyName, const WideText& calledPartyNumber,
                       const WideText& callingPartyName, const WideText& callingPartyNumber,
                       const WideText& enterpriseCallData,
                       const WideText& enterpriseCallHistory,
                       const WideText& genericCallData) override;
  ResultCode deleteCall(CORBA::ULong globalID) override;
  ResultCode getCallLog(CORBA::ULong filterGID, CORBA::Long filterDate,
                        const WideText& filterUID, CORBA::ULong filterUType,
                        const WideText& filterExtension, const WideText& filterTeam,
                        CallLogList_out records) override;
  ResultCode startRecording(CORBA::ULong globalID, const WideText& userName,
                            CORBA::Long userType, const WideText& userTeam,
                            const WideText& userExtension, const WideText& initiatorID,
                            CORBA::Long initiatorType) override;
  ResultCode stopRecording(CORBA::ULong globalID) override;
  ResultCode deleteRecording(CORBA::ULong globalID, CORBA::ULong recordID) override;
  ResultCode saveRecording(CORBA::ULong globalID, CORBA::Long recordStartTime,
                           CORBA::Long recordID, CORBA::Short saveFlag) override;
  ResultCode getRecordLog(CORBA::ULong filterGID, CORBA::Long filterDate,
                          const WideText& filterIID, CORBA::Long filterSaveFlag,
                          RecordLogList_out records) override;
  ResultCode getUserStats(const WideText& filterUID, CORBA::Long filterUType,
                          CORBA::ULong& lastLogin, CORBA::ULong& totalCalls,
                          CORBA::ULong& contactsPresented, CORBA::ULong& contactsHandled,
                          StateStatisticsList_out states) override;
  ResultCode getTeamStats(const WideText& filterTeam, const WideText& filterUIDs,
                          CORBA::ULong filterUType, UserStatisticsList_out stats) override;
  // Commands, matched exactly (case and length): "Dump Recordings",
  // "Dump Cache", "Dump Queue", "Reset VoIP"; anything else is ignored.
  ResultCode specialMessages(const WideText& message) override;

 private:
  CDorurCritSection& core_;
  CDorurCritSectionOther& ids_;
  CQueueDB& queue_;
};

#endif  // PQTAL_SERVER_REQUEST_DORUR_INTERFACE_IMPL_H_
