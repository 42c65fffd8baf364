#include "tools/pqtal-web/server_link.h"

#include "tools/pqtal/corba_errors.h"
#include "tools/pqtal/operation_table.h"
#include "tools/pqtal/server_reference.h"

namespace pqtal::web {

bool IsReadOperation(std::string_view name) {
  for (const char* read : kReadOperations) {
    if (name == read) return true;
  }
  return false;
}

ServerLink::ServerLink(std::optional<std::string> reference_option, uint32_t timeout_seconds)
    : reference_option_(std::move(reference_option)), session_("pqtal-web", timeout_seconds) {}

ServerLink::~ServerLink() {
  // The object goes before the ORB that made it.
  MutexLock hold(mutex_);
  server_ = dorurInterface::_nil();
}

dorurInterface_ptr ServerLink::Server(std::string* error) {
  MutexLock hold(mutex_);
  if (!CORBA::is_nil(server_)) return dorurInterface::_duplicate(server_.in());
  client::ServerReference reference;
  if (!client::ResolveServerReference(reference_option_, &reference, error)) {
    return dorurInterface::_nil();
  }
  try {
    CORBA::Object_var object = session_.orb()->string_to_object(reference.text.c_str());
    server_ = dorurInterface::_unchecked_narrow(object);
  } catch (const CORBA::SystemException& e) {
    *error = "the object reference from " + reference.origin +
             " is not usable: " + client::Describe(e);
    return dorurInterface::_nil();
  }
  if (CORBA::is_nil(server_)) {
    *error = "the object reference from " + reference.origin + " is nil";
    return dorurInterface::_nil();
  }
  return dorurInterface::_duplicate(server_.in());
}

void ServerLink::Forget() {
  MutexLock hold(mutex_);
  server_ = dorurInterface::_nil();
}

CallOutcome ServerLink::Call(std::string_view name, const client::ArgumentValues& args) {
  CallOutcome outcome;
  const client::OperationSpec* operation = client::FindOperation(name);
  if (operation == nullptr || !IsReadOperation(name)) {
    outcome.error = "not a read operation: " + std::string(name);
    return outcome;
  }
  std::string error;
  dorurInterface_var server = Server(&error);
  if (CORBA::is_nil(server)) {
    outcome.kind = CallOutcome::Kind::kUnreachable;
    outcome.error = error;
    return outcome;
  }
  try {
    outcome.reply = operation->call(server.in(), args);
    outcome.kind = CallOutcome::Kind::kAnswered;
  } catch (const CORBA::SystemException& e) {
    if (client::MeansUnreachable(e)) {
      Forget();
      outcome.kind = CallOutcome::Kind::kUnreachable;
      outcome.error = "cannot reach the server: " + client::Describe(e);
    } else {
      outcome.error = std::string(operation->name) + " failed: " + client::Describe(e);
    }
  } catch (const CORBA::Exception& e) {
    outcome.error = std::string(operation->name) + " failed: " + e._name();
  }
  return outcome;
}

}  // namespace pqtal::web
