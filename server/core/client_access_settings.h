// Who may talk to the server over IIOP and how much of the server a flood
// of connections may take: the registry's Setup values read at start-up
// (server/host/client_access.h) and applied to the ORB.

#ifndef PQTAL_SERVER_CORE_CLIENT_ACCESS_SETTINGS_H_
#define PQTAL_SERVER_CORE_CLIENT_ACCESS_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

// Whether TLS clients must, may or need not show a certificate.
enum class ClientCertificates { kNone, kOptional, kRequired };

struct TlsSettings {
  // PEM file with the server's certificate (chain) and its private key,
  // unencrypted; empty: no TLS.
  std::string keyFile;
  // PEM file of the certificate authorities that client certificates must
  // come from; needed unless client certificates are kNone.
  std::string caFile;
  ClientCertificates clientCertificates = ClientCertificates::kNone;
  // Plain IIOP is not offered at all; only TLS connections are accepted.
  bool required = false;
  // The TLS listening port when plain IIOP is offered beside it (0: the
  // ORB picks one). With `required` TLS listens on the server's port.
  uint32_t port = 0;

  bool enabled() const { return !keyFile.empty(); }
};

struct ClientAccessSettings {
  // Allowed client networks, each "address/prefix" (IPv4 or IPv6) as
  // written in the registry; empty: every client may connect.
  std::vector<std::string> allowedNetworks;
  // Open client connections at once, in all and per client address; a
  // connection beyond either limit is closed as soon as it is accepted.
  uint32_t maxConnections = 400;
  uint32_t maxConnectionsPerClient = 40;
  // Each open connection has a thread of its own; requests beyond the
  // first in progress on one connection take threads from a pool of this
  // size.
  uint32_t maxServerThreads = 64;
  // Requests in progress on one connection at once.
  uint32_t maxCallsPerConnection = 8;
  // A request must arrive whole within this time once it has begun.
  uint32_t requestTimeoutMs = 30000;
  // A connection with nothing to do is closed after this many seconds.
  uint32_t idleConnectionSeconds = 180;

  TlsSettings tls;
};

#endif  // PQTAL_SERVER_CORE_CLIENT_ACCESS_SETTINGS_H_
