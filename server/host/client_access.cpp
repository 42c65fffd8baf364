#include "server/host/client_access.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/sslContext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/string/bwstring.h"
#include "platform/connected_sockets.h"
#include "platform/file.h"
#include "server/core/event_codes.h"

using BvkStd::BLog;
using BvkStd::BRegKey;
using BvkStd::BWString;

namespace {

constexpr char16_t kMainLabel[] = u"main";
constexpr char16_t kAcceptLabel[] = u"dorurCorbaServer";
constexpr int kErrorFileNotFound = 2;
// Longest list of networks read from the registry.
constexpr uint32_t kMaxListBytes = 65536;

// One network: `entry` as written; false with `error` when it is not one.
bool parseNetwork(const std::string& entry, std::string& network, std::string& error) {
  const size_t slash = entry.find('/');
  const std::string address = entry.substr(0, slash);
  const bool v6 = address.find(':') != std::string::npos;
  unsigned char bytes[sizeof(in6_addr)];
  if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) != 1) {
    error = "\"" + entry + "\" is not an IPv4 or IPv6 address or network";
    return false;
  }
  const int maxPrefix = v6 ? 128 : 32;
  int prefix = maxPrefix;
  if (slash != std::string::npos) {
    const std::string digits = entry.substr(slash + 1);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }) ||
        std::atoi(digits.c_str()) > maxPrefix) {
      error = "\"" + entry + "\" has no prefix length between 0 and " +
              std::to_string(maxPrefix);
      return false;
    }
    prefix = std::atoi(digits.c_str());
  }
  char canonical[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, canonical, sizeof canonical);
  network = std::string(canonical) + "/" + std::to_string(prefix);
  return true;
}

// Reads REG_SZ `name` of any length up to kMaxListBytes. 0 with `text`;
// kErrorFileNotFound when absent; another code when unreadable.
int32_t queryLongString(BRegKey& key, const char16_t* name, std::string& text) {
  std::string buffer(kMaxListBytes, '\0');
  uint32_t size = 0;
  const int32_t rc = key.QueryBinary(BWString(name), reinterpret_cast<BYTE*>(buffer.data()),
                                     kMaxListBytes, &size);
  if (rc != 0) return rc;
  buffer.resize(std::min(size, kMaxListBytes));
  text = buffer.substr(0, buffer.find('\0'));
  return 0;
}

class SettingReader {
 public:
  SettingReader(BRegKey& key, const BWString& path, BLog& log) : key_(key), path_(path), log_(log) {}

  bool fail(const char16_t* name, const std::string& why) {
    pqtal::ReportEvent(log_, kMainLabel, pqtal::events::kAccessSettingInvalid, path_,
                       BWString(name), why);
    return false;
  }

  // A positive number; absent keeps `value`.
  bool number(const char16_t* name, uint32_t& value, bool zeroAllowed = false) {
    uint32_t read = 0;
    const int32_t rc = key_.QueryDWORD(BWString(name), read);
    if (rc == kErrorFileNotFound) return true;
    if (rc != 0) return fail(name, "not a number (error " + std::to_string(rc) + ")");
    if (read == 0 && !zeroAllowed) return fail(name, "0 is not a usable value");
    if (read > 0x7fffffffu) return fail(name, std::to_string(read) + " is too large");
    value = read;
    return true;
  }

  // A text; absent keeps `value` and gives `present` false.
  bool text(const char16_t* name, std::string& value, bool* present = nullptr) {
    std::string read;
    const int32_t rc = queryLongString(key_, name, read);
    if (present != nullptr) *present = rc == 0;
    if (rc == kErrorFileNotFound) return true;
    if (rc != 0) return fail(name, "cannot be read (error " + std::to_string(rc) + ")");
    value = read;
    return true;
  }

 private:
  BRegKey& key_;
  const BWString& path_;
  BLog& log_;
};

// A PEM file the server can read; `secret` files must be closed to other
// users.
bool checkFile(SettingReader& reader, const char16_t* name, const std::string& path,
               bool secret) {
  pqtal::platform::FileStatus info;
  if (!pqtal::platform::GetFileStatus(path, &info) || !info.is_regular) {
    return reader.fail(name, "\"" + path + "\" is not a readable file");
  }
  if (secret && (info.mode & 0007) != 0) {
    return reader.fail(name, "\"" + path +
                                 "\" is open to every user; make it readable by the "
                                 "service's user only");
  }
  return true;
}

std::string describeTls(const ClientAccessSettings& settings, uint32_t orbPort) {
  const TlsSettings& tls = settings.tls;
  if (!tls.enabled()) return "off";
  std::string text = tls.required ? "required, on port " + std::to_string(orbPort) +
                                        "; plain IIOP is not offered"
                                  : "on port " + std::to_string(tls.port) + " beside plain IIOP";
  text += "; certificate and key " + tls.keyFile + "; client certificates ";
  switch (tls.clientCertificates) {
    case ClientCertificates::kNone: text += "not asked for"; break;
    case ClientCertificates::kOptional: text += "optional, trusted from " + tls.caFile; break;
    case ClientCertificates::kRequired: text += "required, trusted from " + tls.caFile; break;
  }
  return text;
}

// The settings the ORB's accept check reads; set once before the ORB
// accepts connections, read-only afterwards.
const ClientAccessSettings* acceptSettings = nullptr;
BLog* acceptLog = nullptr;

// "giop:tcp:HOST:PORT" (HOST possibly "[v6]") -> HOST and PORT.
bool splitOrbAddress(const char* address, std::string& host, int& port) {
  if (address == nullptr) return false;
  const std::string text = address;
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  port = std::atoi(text.c_str() + colon + 1);
  const size_t hostStart = text.find(':', text.find(':') + 1);
  if (hostStart == std::string::npos || hostStart >= colon) return false;
  host = text.substr(hostStart + 1, colon - hostStart - 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string mapped = "::ffff:";
  if (host.rfind(mapped, 0) == 0 && host.find('.') != std::string::npos) {
    host = host.substr(mapped.size());
  }
  return port > 0;
}

CORBA::Boolean checkAcceptedConnection(
    omni::omniInterceptors::serverAcceptConnection_T::info_T& info) {
  if (acceptSettings == nullptr) return true;
  std::string peer, local;
  int peerPort = 0, localPort = 0;
  if (!splitOrbAddress(info.peeraddress(), peer, peerPort) ||
      !splitOrbAddress(info.myaddress(), local, localPort)) {
    return true;  // not an IP connection
  }
  const std::vector<std::string> open =
      pqtal::platform::PeersOnLocalPort(static_cast<uint16_t>(localPort));
  std::string why;
  if (!connectionAllowed(peer, open, *acceptSettings, why)) {
    info.reject = 1;
    info.why = "connection limit reached";
    if (acceptLog != nullptr && acceptLog->IsEnabled(2)) {
      acceptLog->Debug(2, kAcceptLabel, u"Closed the connection from %S port %d: %S\n", peer,
                       peerPort, why);
    }
  }
  return true;
}

}  // namespace

bool parseClientNetworks(const std::string& text, std::vector<std::string>& networks,
                         std::string& error) {
  networks.clear();
  std::string entry;
  auto finish = [&]() {
    if (entry.empty()) return true;
    std::string network;
    if (!parseNetwork(entry, network, error)) return false;
    networks.push_back(network);
    entry.clear();
    return true;
  };
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
      if (!finish()) return false;
    } else {
      entry += c;
    }
  }
  return finish();
}

bool readClientAccessSettings(BRegKey& setup, const BWString& setupPath, uint32_t orbPort,
                              ClientAccessSettings& settings, BLog& log) {
  SettingReader reader(setup, setupPath, log);
  std::string networks;
  if (!reader.text(u"Allowed Client Networks", networks)) return false;
  std::string error;
  if (!parseClientNetworks(networks, settings.allowedNetworks, error)) {
    return reader.fail(u"Allowed Client Networks", error);
  }
  if (!reader.number(u"Maximum Client Connections", settings.maxConnections) ||
      !reader.number(u"Maximum Connections Per Client", settings.maxConnectionsPerClient) ||
      !reader.number(u"Maximum Server Threads", settings.maxServerThreads) ||
      !reader.number(u"Maximum Calls Per Connection", settings.maxCallsPerConnection) ||
      !reader.number(u"Request Timeout", settings.requestTimeoutMs) ||
      !reader.number(u"Idle Connection Timeout", settings.idleConnectionSeconds)) {
    return false;
  }

  TlsSettings& tls = settings.tls;
  std::string mode = "none";
  uint32_t required = 0;
  tls.port = orbPort > 0 && orbPort < 65535 ? orbPort + 1 : 0;
  if (!reader.text(u"TLS Key File", tls.keyFile) || !reader.text(u"TLS CA File", tls.caFile) ||
      !reader.text(u"TLS Client Certificates", mode) ||
      !reader.number(u"TLS Required", required, true) ||
      !reader.number(u"TLS Port", tls.port, true)) {
    return false;
  }
  if (tls.port > 65535) return reader.fail(u"TLS Port", std::to_string(tls.port) + " is no port");
  tls.required = required != 0;
  for (char& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (mode == "none" || mode.empty()) {
    tls.clientCertificates = ClientCertificates::kNone;
  } else if (mode == "optional") {
    tls.clientCertificates = ClientCertificates::kOptional;
  } else if (mode == "required") {
    tls.clientCertificates = ClientCertificates::kRequired;
  } else {
    return reader.fail(u"TLS Client Certificates",
                       "\"" + mode + "\" is none of none, optional and required");
  }
  if (!tls.enabled()) {
    if (tls.required) return reader.fail(u"TLS Required", "TLS needs \"TLS Key File\"");
    if (tls.clientCertificates != ClientCertificates::kNone) {
      return reader.fail(u"TLS Client Certificates", "TLS needs \"TLS Key File\"");
    }
    return true;
  }
  if (!checkFile(reader, u"TLS Key File", tls.keyFile, true)) return false;
  if (tls.clientCertificates != ClientCertificates::kNone && tls.caFile.empty()) {
    return reader.fail(u"TLS Client Certificates", "client certificates need \"TLS CA File\"");
  }
  if (!tls.caFile.empty() && !checkFile(reader, u"TLS CA File", tls.caFile, false)) return false;
  if (!tls.required && tls.port != 0 && tls.port == orbPort) {
    return reader.fail(u"TLS Port", "the port of plain IIOP cannot also serve TLS");
  }
  return true;
}

void reportClientAccessSettings(const ClientAccessSettings& settings, uint32_t orbPort,
                                BLog& log) {
  std::string networks;
  for (const std::string& network : settings.allowedNetworks) {
    networks += (networks.empty() ? "" : " ") + network;
  }
  pqtal::ReportEvent(log, kMainLabel, pqtal::events::kClientNetworks,
                     networks.empty() ? std::string("everyone") : networks);
  pqtal::ReportEvent(log, kMainLabel, pqtal::events::kConnectionLimits, settings.maxConnections,
                     settings.maxConnectionsPerClient, settings.maxServerThreads,
                     settings.maxCallsPerConnection, settings.requestTimeoutMs,
                     settings.idleConnectionSeconds);
  pqtal::ReportEvent(log, kMainLabel, pqtal::events::kTlsSetting, describeTls(settings, orbPort));
}

std::vector<std::string> applyClientAccess(const std::vector<std::string>& arguments,
                                           const ClientAccessSettings& settings,
                                           const std::string& hostName) {
  const TlsSettings& tls = settings.tls;
  std::vector<std::string> result;
  bool hasEndpoint = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    result.push_back(arguments[i]);
    const bool endpoint = arguments[i] == "-ORBendPoint";
    const bool publish = arguments[i] == "-ORBendPointPublish";
    if ((endpoint || publish) && i + 1 < arguments.size()) {
      std::string value = arguments[++i];
      hasEndpoint = hasEndpoint || endpoint;
      if (tls.required && value.rfind("giop:tcp:", 0) == 0) {
        value = "giop:ssl:" + value.substr(9);
      } else if (tls.enabled() && !tls.required && publish && tls.port != 0) {
        value += ",giop:ssl:" + hostName + ":" + std::to_string(tls.port);
      }
      result.push_back(value);
    }
  }
  if (tls.enabled()) {
    if (tls.required && !hasEndpoint) {
      result.insert(result.end(), {"-ORBendPoint", "giop:ssl::"});
    } else if (!tls.required) {
      if (!hasEndpoint) result.insert(result.end(), {"-ORBendPoint", "giop:tcp::"});
      result.insert(result.end(),
                    {"-ORBendPoint",
                     "giop:ssl::" + (tls.port != 0 ? std::to_string(tls.port) : std::string())});
    }
  }

  // Transport rules: the first whose network holds the client decides.
  const std::string transports = tls.required ? "ssl" : "tcp,ssl";
  for (const std::string& network : settings.allowedNetworks) {
    result.insert(result.end(), {"-ORBserverTransportRule", network + " " + transports});
  }
  if (!settings.allowedNetworks.empty()) {
    result.insert(result.end(), {"-ORBserverTransportRule", "* none"});
  } else if (tls.required) {
    result.insert(result.end(), {"-ORBserverTransportRule", "* ssl"});
  }

  // Threads: every connection keeps a thread of its own, which runs the
  // accept check at once; connections beyond the limits are closed there,
  // so the count of connections (and threads) stays near the limit. The
  // ORB's switch to one shared pool for many connections would leave new
  // connections unchecked until they first send something (a flood of
  // silent ones would stay open for good), so the switch is put beyond
  // the number of descriptors a process can hold: it never happens, also
  // when a burst is accepted faster than the checks close it. Calls beyond
  // the first on one connection take threads from a pool of
  // `maxServerThreads`.
  // The ORB takes every server thread, the connections' own included,
  // from one pool: one thread per allowed connection, `maxServerThreads`
  // for further calls on them and some for the checks of connections being
  // refused. Were it smaller, connections holding their threads (a request
  // sent slowly) would leave new ones waiting unchecked, descriptors open;
  // the connections waiting for a thread are checked as threads come free.
  constexpr uint32_t kNoSharedPool = 1000000000;
  const uint32_t lower = kNoSharedPool - 16;
  const uint32_t pool = settings.maxConnections + settings.maxServerThreads + 16;
  result.insert(result.end(),
                {"-ORBthreadPerConnectionUpperLimit", std::to_string(kNoSharedPool),
                 "-ORBthreadPerConnectionLowerLimit", std::to_string(lower),
                 "-ORBmaxServerThreadPoolSize", std::to_string(pool),
                 "-ORBmaxServerThreadPerConnection",
                 std::to_string(settings.maxCallsPerConnection), "-ORBserverCallTimeOutPeriod",
                 std::to_string(settings.requestTimeoutMs), "-ORBinConScanPeriod",
                 std::to_string(settings.idleConnectionSeconds)});
  return result;
}

bool connectionAllowed(const std::string& peer, const std::vector<std::string>& openPeers,
                       const ClientAccessSettings& settings, std::string& why) {
  if (openPeers.size() > settings.maxConnections) {
    why = std::to_string(openPeers.size() - 1) + " connections are open, the most allowed are " +
          std::to_string(settings.maxConnections);
    return false;
  }
  const size_t fromPeer =
      static_cast<size_t>(std::count(openPeers.begin(), openPeers.end(), peer));
  if (fromPeer > settings.maxConnectionsPerClient) {
    why = std::to_string(fromPeer - 1) + " connections from this address are open, the most "
          "allowed are " + std::to_string(settings.maxConnectionsPerClient);
    return false;
  }
  return true;
}

void configureServerTls(const TlsSettings& tls) {
  if (!tls.enabled()) return;
  // The ORB keeps the pointers: the settings live until the process ends.
  sslContext::key_file = tls.keyFile.c_str();
  // The key is unencrypted; without a password the ORB would not load it
  // at all.
  sslContext::key_file_password = "";
  sslContext::certificate_authority_file = tls.caFile.empty() ? nullptr : tls.caFile.c_str();
  switch (tls.clientCertificates) {
    case ClientCertificates::kNone: sslContext::verify_mode = SSL_VERIFY_NONE; break;
    case ClientCertificates::kOptional: sslContext::verify_mode = SSL_VERIFY_PEER; break;
    case ClientCertificates::kRequired:
      sslContext::verify_mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
      break;
  }
}

void installConnectionLimits(const ClientAccessSettings& settings, BLog& log) {
  acceptSettings = &settings;
  acceptLog = &log;
  omniORB::getInterceptors()->serverAcceptConnection.add(checkAcceptedConnection);
}
