// dir_access: the directory client component, linked by import, through
// which the server reads and writes the site's directory.
//
// The server publishes its object reference as a service entry and reads
// configuration values and agent names. Every function returns a signed
// 32-bit status, 0 meaning success; on failure it fills `error` with a
// text for the log. A non-zero status is never fatal to the server.
//
// Connection: the component connects on first use. SetLDAPConnKeepAlive
// keeps the connection open between calls; Disconnect closes it, and the
// next call connects again.
//
// Thread-safety: the server calls the component from one thread at a time.

#ifndef PQTAL_SERVER_HOST_DIR_ACCESS_H_
#define PQTAL_SERVER_HOST_DIR_ACCESS_H_

#include <cstdint>

#include "common/log/log.h"
#include "common/string/bwstring.h"

namespace dir_access {

// A service entry. The server sets only `serviceName` and `objectReference`
// before AddService or UpdateService and keeps every other field as
// GetService or construction left it.
struct SServiceInfo {
  SServiceInfo();
  ~SServiceInfo();

  BvkStd::BWString serviceName;      // the entry's name
  BvkStd::BWString objectReference;  // stringified object reference
  BvkStd::BWString hostName;         // host the service runs on
  BvkStd::BWString description;
};

// An agent's entry; the server reads only `agentName`.
struct SAgentInfo {
  SAgentInfo();
  ~SAgentInfo();

  BvkStd::BWString agentName;  // the agent's name/ID text
  BvkStd::BWString agentID;
  BvkStd::BWString extension;
};

// Makes the component write its diagnostics to `log`.
int32_t ResetLog(BvkStd::BLog* log, BvkStd::BWString& error);

// Keeps the directory connection open between calls when `keep_alive`.
int32_t SetLDAPConnKeepAlive(bool keep_alive, BvkStd::BWString& error);

// 0 and a filled `info` when an entry named `service_name` exists. The
// server treats a non-zero status or an empty serviceName as no entry.
int32_t GetService(const BvkStd::BWString& service_name, SServiceInfo& info,
                   BvkStd::BWString& error);

// Creates the entry described by `info`.
int32_t AddService(const SServiceInfo& info, BvkStd::BWString& error);

// Replaces the data of the existing entry named info.serviceName.
int32_t UpdateService(const SServiceInfo& info, BvkStd::BWString& error);

// 0 and the value of `key_name` of application `application_name`.
int32_t GetKeyValue(const BvkStd::BWString& application_name, const BvkStd::BWString& key_name,
                    BvkStd::BWString& value, BvkStd::BWString& error);

// 0 and the entry of agent `agent_id`.
int32_t GetEmployee(const BvkStd::BWString& agent_id, SAgentInfo& info, BvkStd::BWString& error);

// Closes the directory connection.
int32_t Disconnect(BvkStd::BWString& error);

}  // namespace dir_access

#endif  // PQTAL_SERVER_HOST_DIR_ACCESS_H_
