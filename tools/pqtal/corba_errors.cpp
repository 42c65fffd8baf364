#include "tools/pqtal/corba_errors.h"

namespace pqtal::client {

bool MeansUnreachable(const CORBA::SystemException& e) {
  return CORBA::TRANSIENT::_downcast(&e) != nullptr ||
         CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr ||
         CORBA::INV_OBJREF::_downcast(&e) != nullptr ||
         CORBA::NO_RESPONSE::_downcast(&e) != nullptr ||
         CORBA::TIMEOUT::_downcast(&e) != nullptr;
}

std::string Describe(const CORBA::SystemException& e) {
  std::string text = e._name();
  const char* minor = e.NP_minorString();
  if (minor != nullptr && *minor != '\0') text += std::string(" (") + minor + ")";
  return text;
}

}  // namespace pqtal::client
