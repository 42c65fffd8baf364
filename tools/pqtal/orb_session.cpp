#include "tools/pqtal/orb_session.h"

#include <string>
#include <vector>

#include <omniORB4/sslContext.h>

#include "idl/giop_limits.h"

namespace pqtal::client {

OrbSession::OrbSession(const char* program, uint32_t timeout_seconds, const std::string& tls_ca,
                       const std::string& tls_certificate) {
  if (!tls_ca.empty()) sslContext::certificate_authority_file = tls_ca.c_str();
  if (!tls_certificate.empty()) {
    sslContext::key_file = tls_certificate.c_str();
    sslContext::key_file_password = "";  // unencrypted; the ORB needs one to load it
  }
  const std::string millis = std::to_string(uint64_t{timeout_seconds} * 1000);
  std::vector<std::string> arguments = {program,
                                        "-ORBclientCallTimeOutPeriod",
                                        millis,
                                        "-ORBclientConnectTimeOutPeriod",
                                        millis,
                                        "-ORBgiopMaxMsgSize",
                                        kGiopMaxMessageBytes};
  if (!tls_ca.empty()) {
    arguments.insert(arguments.end(), {"-ORBclientTransportRule", "* ssl"});
  } else {
    arguments.insert(arguments.end(), {"-ORBtraceLevel", "0"});
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);
  orb_ = CORBA::ORB_init(argc, argv.data(), "omniORB4");
}

OrbSession::~OrbSession() {
  try {
    orb_->destroy();
  } catch (...) {
    // Ending anyway; nothing to report to.
  }
}

}  // namespace pqtal::client
