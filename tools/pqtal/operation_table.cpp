#include "tools/pqtal/operation_table.h"

#include <string>
#include <utility>

#include "server/request/wide_text.h"

namespace pqtal::client {

namespace {

using Kind = ParamType;

WideText W(const ArgumentValues& args, const char* name) { return ToWideText(args.Text(name)); }

ReplyField Text(const char* name, const WideText& text) {
  return ReplyField::Text(name, FromWideText(text));
}

ReplyRecord ToRecord(const CallLogRecord& r) {
  return {{
      ReplyField::Number("globalID", r.globalID),
      ReplyField::Time("callStartTime", r.callStartTime),
      ReplyField::Time("callStopTime", r.callStopTime),
      ReplyField::Number("callDuration", r.callDuration),
      Text("userID", r.userID),
      ReplyField::Number("userType", r.userType),
      Text("userExtension", r.userExtension),
      Text("userTeam", r.userTeam),
      Text("userWorkflowGrp", r.userWorkflowGrp),
      ReplyField::Number("callID", r.callID),
      ReplyField::Number("callAnswered", r.callAnswered),
      ReplyField::Number("callDirection", r.callDirection),
      ReplyField::Number("callQueueID", r.callQueueID),
      Text("callWrapupData", r.callWrapupData),
      Text("calledPartyName", r.calledPartyName),
      Text("calledPartyNumber", r.calledPartyNumber),
      Text("callingPartyName", r.callingPartyName),
      Text("callingPartyNumber", r.callingPartyNumber),
      Text("enterpriseCallData", r.enterpriseCallData),
      Text("enterpriseCallHistory", r.enterpriseCallHistory),
      Text("genericCallData", r.genericCallData),
  }};
}

ReplyRecord ToRecord(const AgentStateRecord& r) {
  return {{
      ReplyField::Number("globalID", r.globalID),
      ReplyField::Time("stateStartTime", r.stateStartTime),
      ReplyField::Time("stateStopTime", r.stateStopTime),
      ReplyField::Number("stateDuration", r.stateDuration),
      Text("agentID", r.agentID),
      Text("agentExtension", r.agentExtension),
      ReplyField::Number("agentState", r.agentState),
      ReplyField::Number("reasonCode", r.reasonCode),
      Text("callWrapupData", r.callWrapupData),
  }};
}

ReplyRecord ToRecord(const RecordLogRecord& r) {
  return {{
      ReplyField::Number("globalID", r.globalID),
      ReplyField::Time("recordStartTime", r.recordStartTime),
      ReplyField::Time("recordStopTime", r.recordStopTime),
      ReplyField::Number("recordDuration", r.recordDuration),
      ReplyField::Number("recordID", r.recordID),
      Text("initiatorID", r.initiatorID),
      ReplyField::Number("initiatorType", r.initiatorType),
      Text("audioFile", r.audioFile),
      ReplyField::Number("audioFileSaveFlag", r.audioFileSaveFlag),
      Text("userID", r.userID),
      Text("userName", r.userName),
      Text("userTeam", r.userTeam),
  }};
}

ReplyRecord ToRecord(const StateStatistics& r) {
  return {{
      ReplyField::Number("agentState", r.agentState),
      ReplyField::Number("max", r.max),
      ReplyField::Number("total", r.total),
      ReplyField::Number("average", r.average),
  }};
}

// Declared ahead: a team member's record holds its own list of states.
ReplyRecord ToRecord(const UserStatistics& r);

template <typename List>
std::vector<ReplyRecord> ToRecords(const List& list) {
  std::vector<ReplyRecord> records;
  records.reserve(list.length());
  for (CORBA::ULong i = 0; i < list.length(); ++i) records.push_back(ToRecord(list[i]));
  return records;
}

ReplyRecord ToRecord(const UserStatistics& r) {
  return {{
      Text("userID", r.userID),
      ReplyField::Number("userType", r.userType),
      ReplyField::Time("lastLogin", r.lastLogin),
      ReplyField::Number("totalCalls", r.totalCalls),
      ReplyField::Number("contactsPresented", r.contactsPresented),
      ReplyField::Number("contactsHandled", r.contactsHandled),
      ReplyField::Records("states", ToRecords(r.states)),
  }};
}

Reply ResultOnly(CORBA::Short result) {
  Reply reply;
  reply.result = result;
  return reply;
}

// A reply with an out sequence; its elements count only on success.
template <typename List>
Reply WithRecords(CORBA::Short result, const char* name, const List& list) {
  Reply reply;
  reply.result = result;
  reply.records_name = name;
  if (result == 0) reply.records = ToRecords(list);
  return reply;
}

Reply Login(dorurInterface_ptr server, const ArgumentValues&) {
  return ResultOnly(server->login());
}

Reply GetGlobalID(dorurInterface_ptr server, const ArgumentValues&) {
  CORBA::ULong global_id = 0;
  Reply reply = ResultOnly(server->getGlobalID(global_id));
  if (reply.result == 0) reply.values.push_back(ReplyField::Number("globalID", global_id));
  return reply;
}

Reply UpdateData(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->updateData(a.ULong("globalID"), a.ULong("dataElement"),
                                       W(a, "dataValue"), a.ULong("reserved"),
                                       a.Short("saveFlag")));
}

Reply AgentStateChange(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->agentStateChange(a.ULong("globalID"), a.Long("secsDurationInState"),
                                             W(a, "agentID"), W(a, "agentExtension"),
                                             a.Long("agentPrevState"), a.Long("agentReasonCode")));
}

Reply GetAgentStateLog(dorurInterface_ptr server, const ArgumentValues& a) {
  AgentStateList_var records;
  const CORBA::Short result =
      server->getAgentStateLog(a.ULong("filterGID"), a.Long("filterDate"), W(a, "filterAID"),
                               W(a, "filterExtension"), records.out());
  return WithRecords(result, "records", records.in());
}

Reply WriteCall(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->writeCall(
      a.ULong("globalID"), a.Long("secsSinceCallDelivered"), a.Long("secsSinceCallEstablished"),
      W(a, "userID"), a.Long("userType"), W(a, "userExtension"), W(a, "userTeam"),
      W(a, "userWorkflowGrp"), a.Long("callID"), a.Long("callAnswered"), a.Long("callDirection"),
      a.Long("callQueueID"), W(a, "callWrapupData"), W(a, "calledPartyName"),
      W(a, "calledPartyNumber"), W(a, "callingPartyName"), W(a, "callingPartyNumber"),
      W(a, "enterpriseCallData"), W(a, "enterpriseCallHistory"), W(a, "genericCallData")));
}

Reply DeleteCall(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->deleteCall(a.ULong("globalID")));
}

Reply GetCallLog(dorurInterface_ptr server, const ArgumentValues& a) {
  CallLogList_var records;
  const CORBA::Short result =
      server->getCallLog(a.ULong("filterGID"), a.Long("filterDate"), W(a, "filterUID"),
                         a.ULong("filterUType"), W(a, "filterExtension"), W(a, "filterTeam"),
                         records.out());
  return WithRecords(result, "records", records.in());
}

Reply StartRecording(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->startRecording(a.ULong("globalID"), W(a, "userName"),
                                           a.Long("userType"), W(a, "userTeam"),
                                           W(a, "userExtension"), W(a, "initiatorID"),
                                           a.Long("initiatorType")));
}

Reply StopRecording(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->stopRecording(a.ULong("globalID")));
}

Reply DeleteRecording(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->deleteRecording(a.ULong("globalID"), a.ULong("recordID")));
}

Reply SaveRecording(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->saveRecording(a.ULong("globalID"), a.Long("recordStartTime"),
                                          a.Long("recordID"), a.Short("saveFlag")));
}

Reply GetRecordLog(dorurInterface_ptr server, const ArgumentValues& a) {
  RecordLogList_var records;
  const CORBA::Short result =
      server->getRecordLog(a.ULong("filterGID"), a.Long("filterDate"), W(a, "filterIID"),
                           a.Long("filterSaveFlag"), records.out());
  return WithRecords(result, "records", records.in());
}

Reply GetUserStats(dorurInterface_ptr server, const ArgumentValues& a) {
  CORBA::ULong last_login = 0, total_calls = 0, presented = 0, handled = 0;
  StateStatisticsList_var states;
  const CORBA::Short result =
      server->getUserStats(W(a, "filterUID"), a.Long("filterUType"), last_login, total_calls,
                           presented, handled, states.out());
  Reply reply = WithRecords(result, "states", states.in());
  if (result == 0) {
    reply.values = {ReplyField::Time("lastLogin", last_login),
                    ReplyField::Number("totalCalls", total_calls),
                    ReplyField::Number("contactsPresented", presented),
                    ReplyField::Number("contactsHandled", handled)};
  }
  return reply;
}

Reply GetTeamStats(dorurInterface_ptr server, const ArgumentValues& a) {
  UserStatisticsList_var stats;
  const CORBA::Short result = server->getTeamStats(W(a, "filterTeam"), W(a, "filterUIDs"),
                                                   a.ULong("filterUType"), stats.out());
  return WithRecords(result, "stats", stats.in());
}

Reply SpecialMessages(dorurInterface_ptr server, const ArgumentValues& a) {
  return ResultOnly(server->specialMessages(W(a, "message")));
}

}  // namespace

const std::vector<OperationSpec>& Operations() {
  static const std::vector<OperationSpec> operations = {
      {"login", "Logs in (the server keeps no state; always 0).", {}, Login},
      {"getGlobalID", "Hands out the next global call ID.", {}, GetGlobalID},
      {"updateData",
       "Changes one call-data element (0 wrap-up data ... 7 other call data in dataValue; "
       "8 audio file save flag in saveFlag).",
       {{"globalID", Kind::kULong},
        {"dataElement", Kind::kULong},
        {"dataValue", Kind::kText},
        {"reserved", Kind::kULong},
        {"saveFlag", Kind::kShort}},
       UpdateData},
      {"agentStateChange",
       "Records a finished agent-state interval (the state being left and how long it lasted).",
       {{"globalID", Kind::kULong},
        {"secsDurationInState", Kind::kLong},
        {"agentID", Kind::kText},
        {"agentExtension", Kind::kText},
        {"agentPrevState", Kind::kLong},
        {"agentReasonCode", Kind::kLong}},
       AgentStateChange},
      {"getAgentStateLog",
       "Reads the agent-state log.",
       {{"filterGID", Kind::kULong},
        {"filterDate", Kind::kLong},
        {"filterAID", Kind::kText},
        {"filterExtension", Kind::kText}},
       GetAgentStateLog},
      {"writeCall",
       "Records a finished call; the server takes the moment of the request as its end.",
       {{"globalID", Kind::kULong},
        {"secsSinceCallDelivered", Kind::kLong},
        {"secsSinceCallEstablished", Kind::kLong},
        {"userID", Kind::kText},
        {"userType", Kind::kLong},
        {"userExtension", Kind::kText},
        {"userTeam", Kind::kText},
        {"userWorkflowGrp", Kind::kText},
        {"callID", Kind::kLong},
        {"callAnswered", Kind::kLong},
        {"callDirection", Kind::kLong},
        {"callQueueID", Kind::kLong},
        {"callWrapupData", Kind::kText},
        {"calledPartyName", Kind::kText},
        {"calledPartyNumber", Kind::kText},
        {"callingPartyName", Kind::kText},
        {"callingPartyNumber", Kind::kText},
        {"enterpriseCallData", Kind::kText},
        {"enterpriseCallHistory", Kind::kText},
        {"genericCallData", Kind::kText}},
       WriteCall},
      {"deleteCall", "Removes a call.", {{"globalID", Kind::kULong}}, DeleteCall},
      {"getCallLog",
       "Reads the call log.",
       {{"filterGID", Kind::kULong},
        {"filterDate", Kind::kLong},
        {"filterUID", Kind::kText},
        {"filterUType", Kind::kULong},
        {"filterExtension", Kind::kText},
        {"filterTeam", Kind::kText}},
       GetCallLog},
      {"startRecording",
       "Starts recording a VoIP call.",
       {{"globalID", Kind::kULong},
        {"userName", Kind::kText},
        {"userType", Kind::kLong},
        {"userTeam", Kind::kText},
        {"userExtension", Kind::kText},
        {"initiatorID", Kind::kText},
        {"initiatorType", Kind::kLong}},
       StartRecording},
      {"stopRecording", "Stops the recording of a call.", {{"globalID", Kind::kULong}},
       StopRecording},
      {"deleteRecording",
       "Deletes a recording (recordID 4294967295: every recording of the call).",
       {{"globalID", Kind::kULong}, {"recordID", Kind::kULong}},
       DeleteRecording},
      {"saveRecording",
       "Keeps (saveFlag not 0) or releases (0) a recording's audio file.",
       {{"globalID", Kind::kULong},
        {"recordStartTime", Kind::kLong},
        {"recordID", Kind::kLong},
        {"saveFlag", Kind::kShort}},
       SaveRecording},
      {"getRecordLog",
       "Reads the recording log.",
       {{"filterGID", Kind::kULong},
        {"filterDate", Kind::kLong},
        {"filterIID", Kind::kText},
        {"filterSaveFlag", Kind::kLong}},
       GetRecordLog},
      {"getUserStats",
       "Today's statistics of one user.",
       {{"filterUID", Kind::kText}, {"filterUType", Kind::kLong}},
       GetUserStats},
      {"getTeamStats",
       "Today's statistics of every user of a team.",
       {{"filterTeam", Kind::kText}, {"filterUIDs", Kind::kText}, {"filterUType", Kind::kULong}},
       GetTeamStats},
      {"specialMessages",
       "Sends a maintenance command: \"Dump Recordings\", \"Dump Cache\", \"Dump Queue\" or "
       "\"Reset VoIP\" (anything else is ignored).",
       {{"message", Kind::kText}},
       SpecialMessages},
  };
  return operations;
}

const OperationSpec* FindOperation(std::string_view name) {
  for (const OperationSpec& operation : Operations()) {
    if (name == operation.name) return &operation;
  }
  return nullptr;
}

}  // namespace pqtal::client
