// pqtal-web's connection to PQTalSvr: the ORB, the server's object and the
// read operations the page may call. The reference is resolved as pqtal
// resolves it (server_reference.h) and again after the server could not be
// reached, so a server restarted on another port is found again.

#ifndef PQTAL_TOOLS_PQTAL_WEB_SERVER_LINK_H_
#define PQTAL_TOOLS_PQTAL_WEB_SERVER_LINK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorurInterface.hh"
#include "platform/thread_annotations.h"
#include "tools/pqtal/arguments.h"
#include "tools/pqtal/orb_session.h"
#include "tools/pqtal/reply.h"

namespace pqtal::web {

// The operations pqtal-web calls: reads only, never one that changes data.
inline constexpr const char* kReadOperations[] = {"getTeamStats", "getUserStats", "getCallLog",
                                                  "getAgentStateLog", "getRecordLog", "login"};

bool IsReadOperation(std::string_view name);

struct CallOutcome {
  enum class Kind { kAnswered, kUnreachable, kFailed };
  Kind kind = Kind::kFailed;
  client::Reply reply;  // kAnswered
  std::string error;    // otherwise
};

class ServerLink {
 public:
  // `reference_option`: as pqtal's --ior (nothing: $PQTAL_IOR, then the
  // installation's reference file). `timeout_seconds` limits each call.
  ServerLink(std::optional<std::string> reference_option, uint32_t timeout_seconds);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Calls the read operation `name` (one of kReadOperations; anything else
  // is refused without a call) with `args`.
  CallOutcome Call(std::string_view name, const client::ArgumentValues& args);

 private:
  // The server's object, resolving the reference when none is held; nil
  // with *error when it cannot be had.
  dorurInterface_ptr Server(std::string* error) PQTAL_EXCLUDES(mutex_);
  void Forget() PQTAL_EXCLUDES(mutex_);

  const std::optional<std::string> reference_option_;
  client::OrbSession session_;
  Mutex mutex_;
  dorurInterface_var server_ PQTAL_GUARDED_BY(mutex_);
};

}  // namespace pqtal::web

#endif  // PQTAL_TOOLS_PQTAL_WEB_SERVER_LINK_H_
