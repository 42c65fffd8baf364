#include "tools/pqtal/orb_session.h"

#include <string>
#include <vector>

#include "idl/giop_limits.h"

namespace pqtal::client {

OrbSession::OrbSession(const char* program, uint32_t timeout_seconds) {
  const std::string millis = std::to_string(uint64_t{timeout_seconds} * 1000);
  std::vector<std::string> arguments = {program,
                                        "-ORBclientCallTimeOutPeriod",
                                        millis,
                                        "-ORBclientConnectTimeOutPeriod",
                                        millis,
                                        "-ORBgiopMaxMsgSize",
                                        kGiopMaxMessageBytes};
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
