#include "tools/pqtal/command_line.h"

#include "tools/pqtal/arguments.h"

namespace pqtal::client {

namespace {

constexpr uint64_t kMaxCount = 1000000000;
constexpr uint32_t kMaxThreads = 256;
constexpr uint32_t kMaxTimeoutSeconds = 86400;

bool ParseLimited(const std::string& option, const std::string& value, int64_t min, int64_t max,
                  int64_t* out, std::string* error) {
  if (!ParseInteger(value, min, max, out)) {
    *error = "option " + option + ": \"" + value + "\" is not a number from " +
             std::to_string(min) + " to " + std::to_string(max);
    return false;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& words, CommandLine* out,
                      std::string* error) {
  CommandLine line;
  std::vector<std::string> positional;
  bool options_ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options_ended || word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word == "--help" || word == "-h") {
      line.help = true;
      continue;
    }
    if (word == "--json") {
      line.json = true;
      continue;
    }
    std::string name = word;
    std::optional<std::string> value;
    const size_t equals = word.find('=');
    if (equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    }
    if (name != "--ior" && name != "--count" && name != "--threads" && name != "--timeout" &&
        name != "--tls-ca" && name != "--tls-cert") {
      *error = "unknown option " + name;
      return false;
    }
    if (!value.has_value()) {
      if (i + 1 >= words.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      value = words[++i];
    }
    int64_t number = 0;
    if (name == "--ior") {
      line.ior = *value;
    } else if (name == "--tls-ca") {
      line.tls_ca = *value;
    } else if (name == "--tls-cert") {
      line.tls_certificate = *value;
    } else if (name == "--count") {
      if (!ParseLimited(name, *value, 1, kMaxCount, &number, error)) return false;
      line.count = static_cast<uint64_t>(number);
    } else if (name == "--threads") {
      if (!ParseLimited(name, *value, 1, kMaxThreads, &number, error)) return false;
      line.threads = static_cast<uint32_t>(number);
    } else {
      if (!ParseLimited(name, *value, 0, kMaxTimeoutSeconds, &number, error)) return false;
      line.timeout_seconds = static_cast<uint32_t>(number);
    }
  }

  if (!positional.empty() && positional.front() == "help") {
    line.help = true;
    positional.erase(positional.begin());
  }
  if (!positional.empty()) {
    line.operation = positional.front();
    line.arguments.assign(positional.begin() + 1, positional.end());
  }
  if (line.help) {
    if (line.arguments.size() > 0) {
      *error = "help takes at most one operation name";
      return false;
    }
    *out = std::move(line);
    return true;
  }
  if (line.operation.empty()) {
    *error = "no operation given (pqtal help lists them)";
    return false;
  }
  if (line.operation == "message") {
    if (line.arguments.size() != 1) {
      *error = "message takes exactly one text, e.g. pqtal message \"Dump Cache\"";
      return false;
    }
    line.operation = "specialMessages";
    line.arguments = {"message=" + line.arguments.front()};
  }
  *out = std::move(line);
  return true;
}

std::string UsageText() {
  return "Usage:\n"
         "  pqtal [options] <operation> [name=value ...]\n"
         "  pqtal [options] message <text>      (specialMessages message=<text>)\n"
         "  pqtal help [<operation>]\n"
         "Options (anywhere on the line; -- ends them):\n"
         "  --ior REF     object reference: IOR:..., corbaloc:..., file:PATH or @PATH.\n"
         "                Without it: $PQTAL_IOR (same forms), else the file\n"
         "                <install>/run/PQTalSvr.ior, <install> being $PQTAL_INSTALL_DIR or\n"
         "                the registry value \"Install directory\" of\n"
         "                HKLM\\SOFTWARE\\Brenvik\\Pelloq TALVEN Server\\Config.\n"
         "  --json        print one JSON document instead of text\n"
         "  --tls-ca FILE   TLS: the certificate authorities (PEM) the server's\n"
         "                certificate must come from; needed for a server that\n"
         "                speaks TLS\n"
         "  --tls-cert FILE TLS: this client's certificate and its unencrypted\n"
         "                key, one PEM file, for a server that asks for one\n"
         "  --count N     make N calls in all and print calls/s (default 1)\n"
         "  --threads T   spread the calls over T threads (default 1)\n"
         "  --timeout S   seconds to wait for a connection or an answer (0: no limit;\n"
         "                default 30)\n"
         "Arguments are the IDL parameter names; omitted ones are 0 or empty text.\n"
         "Texts are UTF-8 and travel as UTF-16.\n"
         "Exit codes: 0 result 0; 1 the server answered a negative result; 2 bad command\n"
         "line; 3 no object reference or the server cannot be reached; 4 the call failed\n"
         "with another CORBA system exception.\n";
}

}  // namespace pqtal::client
