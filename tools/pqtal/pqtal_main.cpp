// pqtal: the operators' command-line client of dorurInterface. It calls any
// operation with named arguments, prints the result code with its message
// and the answer as text or JSON, and can repeat a call for simple load.
// See command_line.h for the command line and output.h for the output.
//
// Exit codes: 0 the result was 0; 1 the server answered another result;
// 2 the command line is wrong; 3 no object reference could be found or
// the server cannot be reached; 4 the call failed with another CORBA
// system exception (or, not expected, an internal error).

#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <omniORB4/CORBA.h>

#include "dorurInterface.hh"
#include "tools/pqtal/arguments.h"
#include "tools/pqtal/command_line.h"
#include "tools/pqtal/corba_errors.h"
#include "tools/pqtal/load_runner.h"
#include "tools/pqtal/operation_table.h"
#include "tools/pqtal/orb_session.h"
#include "tools/pqtal/output.h"
#include "tools/pqtal/server_reference.h"

namespace pqtal::client {
namespace {

constexpr int kExitResultFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreachable = 3;
constexpr int kExitCorbaError = 4;

int UsageError(const std::string& message) {
  std::cerr << "pqtal: " << message << "\n";
  return kExitUsage;
}

std::string OperationHelp(const OperationSpec& operation) {
  std::string text = std::string(operation.name) + ": " + operation.summary + "\n";
  if (operation.params.empty()) {
    text += "Arguments: none\n";
  } else {
    text += "Arguments (name=value; omitted ones take the default):\n";
    size_t width = 0;
    for (const ParamSpec& param : operation.params) width = std::max(width, strlen(param.name));
    for (const ParamSpec& param : operation.params) {
      std::string line = "  " + std::string(param.name);
      line.append(width - strlen(param.name) + 2, ' ');
      std::string type = ParamTypeName(param.type);
      line += type;
      line.append(15 - type.size(), ' ');
      line += param.type == ParamType::kText ? "default \"\"" : "default 0";
      text += line + "\n";
    }
  }
  return text;
}

std::string GeneralHelp() {
  std::string text = UsageText() + "Operations (pqtal help <operation> for its arguments):\n";
  for (const OperationSpec& operation : Operations()) {
    text += "  " + std::string(operation.name) + "\n";
  }
  return text;
}

bool IsSpecialMessage(const std::u16string& text) {
  for (const char* command : kSpecialMessages) {
    if (text == std::u16string(command, command + strlen(command))) return true;
  }
  return false;
}

int Run(int argc, char** argv) {
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &line, &error)) {
    return UsageError(error + " (pqtal help for usage)");
  }
  if (line.help) {
    if (line.operation.empty()) {
      std::cout << GeneralHelp();
      return 0;
    }
    const OperationSpec* operation = FindOperation(line.operation);
    if (operation == nullptr) return UsageError("unknown operation " + line.operation);
    std::cout << OperationHelp(*operation);
    return 0;
  }
  const OperationSpec* operation = FindOperation(line.operation);
  if (operation == nullptr) {
    return UsageError("unknown operation \"" + line.operation + "\" (pqtal help lists them)");
  }
  ArgumentValues args;
  if (!ArgumentValues::Parse(operation->params, line.arguments, &args, &error)) {
    return UsageError(std::string(operation->name) + ": " + error + " (pqtal help " +
                      operation->name + " lists the arguments)");
  }
  if (std::string_view(operation->name) == "specialMessages" &&
      !IsSpecialMessage(args.Text("message"))) {
    std::cerr << "pqtal: note: the server ignores messages other than \"Dump Recordings\", "
                 "\"Dump Cache\", \"Dump Queue\" and \"Reset VoIP\"\n";
  }

  ServerReference reference;
  if (!ResolveServerReference(line.ior, &reference, &error)) {
    std::cerr << "pqtal: " << error << "\n";
    return kExitUnreachable;
  }

  OrbSession session("pqtal", line.timeout_seconds, line.tls_ca, line.tls_certificate);
  dorurInterface_var server;
  try {
    CORBA::Object_var object = session.orb()->string_to_object(reference.text.c_str());
    server = dorurInterface::_unchecked_narrow(object);
  } catch (const CORBA::SystemException& e) {
    std::cerr << "pqtal: the object reference from " << reference.origin
              << " is not usable: " << Describe(e) << "\n";
    return kExitUnreachable;
  }
  if (CORBA::is_nil(server)) {
    std::cerr << "pqtal: the object reference from " << reference.origin << " is nil\n";
    return kExitUnreachable;
  }

  try {
    if (line.count == 1 && line.threads == 1) {
      const Reply reply = operation->call(server.in(), args);
      std::cout << (line.json ? FormatJson(reply) : FormatText(reply));
      return reply.result == 0 ? 0 : kExitResultFailed;
    }
    // The counts are printed also when calls failed without an answer, so
    // that a load run cut short by a server going away still says how far
    // it got.
    const LoadStats stats = RunLoad(*operation, server.in(), args, line.count, line.threads);
    std::cout << (line.json ? FormatLoadJson(stats) : FormatLoadText(stats));
    if (stats.failed > 0) {
      std::cerr << "pqtal: " << operation->name << ": " << stats.failed
                << " calls got no answer (reference from " << reference.origin
                << "): " << stats.failure << "\n";
      return stats.unreachable ? kExitUnreachable : kExitCorbaError;
    }
    return stats.first_failure == 0 ? 0 : kExitResultFailed;
  } catch (const CORBA::SystemException& e) {
    if (MeansUnreachable(e)) {
      std::cerr << "pqtal: cannot reach the server (reference from " << reference.origin
                << "): " << Describe(e) << "\n";
      return kExitUnreachable;
    }
    std::cerr << "pqtal: " << operation->name << " failed (reference from " << reference.origin
              << "): " << Describe(e) << "\n";
    return kExitCorbaError;
  } catch (const CORBA::Exception& e) {
    std::cerr << "pqtal: " << operation->name << " failed: " << e._name() << "\n";
    return kExitCorbaError;
  }
}

}  // namespace
}  // namespace pqtal::client

int main(int argc, char** argv) {
  try {
    return pqtal::client::Run(argc, argv);
  } catch (const std::exception& e) {
    // Not expected (out of memory, a fault of pqtal itself); still one line.
    std::cerr << "pqtal: internal error: " << e.what() << "\n";
    return pqtal::client::kExitCorbaError;
  }
}
