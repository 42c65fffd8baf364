// Who may talk to the server and how much a flood of connections may take:
// reading the settings, turning them into ORB options, and the check made
// on every connection the ORB accepts.
//
// Registry values, all in the Setup key (a value that is absent keeps the
// default; one that is present but unusable stops the start with FATAL
// DORUR111 naming it, never a silent "everyone"):
//   "Allowed Client Networks"        REG_SZ, networks "address/prefix" or
//                                    single addresses, IPv4 or IPv6,
//                                    separated by blanks, commas or
//                                    semicolons. Absent or empty: everyone.
//   "Maximum Client Connections"     DWORD, default 400
//   "Maximum Connections Per Client" DWORD, default 40 (per client address)
//   "Maximum Server Threads"         DWORD, default 64
//   "Maximum Calls Per Connection"   DWORD, default 8
//   "Request Timeout"                DWORD milliseconds, default 30000
//   "Idle Connection Timeout"        DWORD seconds, default 180
//   "TLS Key File"                   REG_SZ, PEM: certificate chain and
//                                    unencrypted private key. Set: TLS on.
//                                    Refused when other users may read it.
//   "TLS CA File"                    REG_SZ, PEM: authorities of client
//                                    certificates
//   "TLS Client Certificates"        REG_SZ "none" (default), "optional"
//                                    (one shown must be trusted) or
//                                    "required"
//   "TLS Required"                   DWORD 1: plain IIOP is not offered
//   "TLS Port"                       DWORD, the TLS port beside plain IIOP;
//                                    default the server's port + 1
//
// The networks become the ORB's server transport rules (a connection from
// elsewhere is closed as soon as it is accepted); the limits become the
// ORB's thread and timeout options and a check on each accepted connection
// that closes it when the server already holds the maximum number of
// connections, in all or from that client's address.

#ifndef PQTAL_SERVER_HOST_CLIENT_ACCESS_H_
#define PQTAL_SERVER_HOST_CLIENT_ACCESS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/log/log.h"
#include "common/registry/reg_key.h"
#include "server/core/client_access_settings.h"

// Parses a list of networks (see above) into "address/prefix" texts with
// the address in its canonical form. False with `error` naming the first
// bad entry.
bool parseClientNetworks(const std::string& text, std::vector<std::string>& networks,
                         std::string& error);

// Reads the values above from the open Setup key `setup` (its path
// `setupPath` for the messages) into `settings`; `orbPort` gives the TLS
// port's default. False after FATAL DORUR111 when a value is unusable.
bool readClientAccessSettings(BvkStd::BRegKey& setup, const BvkStd::BWString& setupPath,
                              uint32_t orbPort, ClientAccessSettings& settings,
                              BvkStd::BLog& log);

// Writes the settings in force as INFO events DORUR330 to DORUR332.
void reportClientAccessSettings(const ClientAccessSettings& settings, uint32_t orbPort,
                                BvkStd::BLog& log);

// Adapts the ORB arguments of translateOrbArguments (orb_arguments.h) to
// the settings: TLS endpoints, transport rules, thread and timeout options.
std::vector<std::string> applyClientAccess(const std::vector<std::string>& arguments,
                                           const ClientAccessSettings& settings,
                                           const std::string& hostName);

// Whether one more connection from `peer` may stay open, given the peers
// of the connections open now (that one included).
bool connectionAllowed(const std::string& peer, const std::vector<std::string>& openPeers,
                       const ClientAccessSettings& settings, std::string& why);

// Sets the process's TLS context parameters from the settings; before
// ORB_init.
void configureServerTls(const TlsSettings& tls);

// Registers the connection check with the ORB (after ORB_init, before the
// object adapter opens its endpoints). `settings` must live until the
// process ends.
void installConnectionLimits(const ClientAccessSettings& settings, BvkStd::BLog& log);

#endif  // PQTAL_SERVER_HOST_CLIENT_ACCESS_H_
