// Where pqtal finds the server's object reference, in this order:
//   1. the --ior option;
//   2. the environment variable PQTAL_IOR;
//   3. the file <install>/run/PQTalSvr.ior, where <install> is
//      $PQTAL_INSTALL_DIR or else the registry value "Install directory" of
//      HKEY_LOCAL_MACHINE\SOFTWARE\Brenvik\Pelloq TALVEN Server\Config.
// The option and the variable take the same forms: "IOR:...",
// "corbaloc:..." or "corbaname:..." as they are, or "file:PATH" or "@PATH"
// naming a file that holds one of these (surrounding white space is
// ignored). The first source that is set decides: a source that is set but
// unusable is an error, not a reason to try the next one.

#ifndef PQTAL_TOOLS_PQTAL_SERVER_REFERENCE_H_
#define PQTAL_TOOLS_PQTAL_SERVER_REFERENCE_H_

#include <optional>
#include <string>

namespace pqtal::client {

struct ServerReference {
  std::string text;    // the stringified reference for string_to_object
  std::string origin;  // where it came from, for messages
};

// Resolves the reference; false with a one-line *error that names every
// source consulted when none yields one.
bool ResolveServerReference(const std::optional<std::string>& option, ServerReference* out,
                            std::string* error);

}  // namespace pqtal::client

#endif  // PQTAL_TOOLS_PQTAL_SERVER_REFERENCE_H_
