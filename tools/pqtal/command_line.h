// The command line of pqtal:
//
//   pqtal [options] <operation> [name=value ...]
//   pqtal [options] message <text>        same as specialMessages message=<text>
//   pqtal help [<operation>]
//
// Options may stand anywhere; "--" ends them. An option's value follows
// as the next word or after '=' (--count=5).
//   --ior REF       the server's object reference (see server_reference.h)
//   --json          print one JSON document instead of text
//   --count N       make N calls in all (1 to 1000000000; default 1)
//   --threads T     spread them over T threads (1 to 256; default 1)
//   --timeout S     give up on connecting or on an answer after S seconds
//                   (0: wait for ever; default 30)
//   --help, -h      help

#ifndef PQTAL_TOOLS_PQTAL_COMMAND_LINE_H_
#define PQTAL_TOOLS_PQTAL_COMMAND_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pqtal::client {

struct CommandLine {
  std::optional<std::string> ior;
  bool json = false;
  uint64_t count = 1;
  uint32_t threads = 1;
  uint32_t timeout_seconds = 30;
  // TLS (a server with "TLS Key File"): the authorities the server's
  // certificate must come from, and this client's certificate with its
  // unencrypted key in one PEM file.
  std::string tls_ca;
  std::string tls_certificate;
  // --help, -h or the word "help"; `operation` then names the operation to
  // explain, or is empty.
  bool help = false;
  std::string operation;
  std::vector<std::string> arguments;  // the words after the operation
};

// False with a one-line *error for an unknown option, a missing or bad
// option value, a missing operation, or "message" without exactly one text.
bool ParseCommandLine(const std::vector<std::string>& words, CommandLine* out, std::string* error);

// The usage text: options, exit codes and the list of operations.
std::string UsageText();

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_COMMAND_LINE_H_
