// How pqtal names and classifies the CORBA system exceptions a call can
// end with.

#ifndef PQTAL_TOOLS_PQTAL_CORBA_ERRORS_H_
#define PQTAL_TOOLS_PQTAL_CORBA_ERRORS_H_

#include <string>

#include <omniORB4/CORBA.h>

namespace pqtal::client {

// The exceptions that mean the server was not reached or not there.
bool MeansUnreachable(const CORBA::SystemException& e);

// The exception's name with its minor code's text, e.g.
// "TRANSIENT (TRANSIENT_ConnectFailed)".
std::string Describe(const CORBA::SystemException& e);

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_CORBA_ERRORS_H_
