// The process's own connected TCP sockets, as the server's connection
// limits count them: which peers hold a connection to one of its listening
// ports right now.

#ifndef PQTAL_PLATFORM_CONNECTED_SOCKETS_H_
#define PQTAL_PLATFORM_CONNECTED_SOCKETS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace pqtal::platform {

// The peer addresses (numeric text; an IPv4 peer on an IPv6 socket is shown
// as plain IPv4) of every connected TCP socket of this process whose local
// port is `localPort`. Listening sockets have no peer and are not listed.
std::vector<std::string> PeersOnLocalPort(uint16_t localPort);

// The number of descriptors this process has open.
int OpenDescriptorCount();

}  // namespace pqtal::platform

#endif  // PQTAL_PLATFORM_CONNECTED_SOCKETS_H_
