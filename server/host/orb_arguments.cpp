#include "server/host/orb_arguments.h"

std::vector<std::string> serverOrbArguments(uint32_t port) {
  std::vector<std::string> arguments = {kOrbProgramName};
  if (port > 0) {
    arguments.push_back("-BOAiiop_port");
    arguments.push_back(std::to_string(port));
  }
  return arguments;
}

std::vector<std::string> translateOrbArguments(const std::vector<std::string>& arguments,
                                               const std::string& hostName) {
  std::vector<std::string> translated;
  std::string port;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-BOAiiop_port" && i + 1 < arguments.size()) {
      port = arguments[++i];
      continue;
    }
    translated.push_back(arguments[i]);
  }
  if (!port.empty() || !hostName.empty()) {
    translated.push_back("-ORBendPoint");
    translated.push_back("giop:tcp::" + port);
  }
  if (!hostName.empty()) {
    translated.push_back("-ORBendPointPublish");
    translated.push_back("giop:tcp:" + hostName + ":" + port);
  }
  return translated;
}
