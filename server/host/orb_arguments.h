// The argument vector the server gives the ORB and its object adapter.
//
// The vector is built in the original shape, so that it is logged and
// reasoned about as before:
//   { "Brenvik Pelloq TALVEN Server", "-BOAiiop_port", "<port>" }
// with the port option only when the port is above 0.
//
// The ORB at hand no longer accepts the object adapter's port option, and
// its host-name variable would also move the listening socket to that one
// address. translateOrbArguments therefore turns the vector into what the
// ORB understands:
//   "-BOAiiop_port N"  ->  "-ORBendPoint giop:tcp::N"   (every interface)
//   a host name H      ->  "-ORBendPointPublish giop:tcp:H:N"
// so the ORB listens on every interface and the object references carry H
// (which need not resolve). Without a port option the ORB picks a free port
// (endpoint "giop:tcp::"), which a published host name then cannot name:
// the reference carries the host with the port the ORB chose.

#ifndef PQTAL_SERVER_HOST_ORB_ARGUMENTS_H_
#define PQTAL_SERVER_HOST_ORB_ARGUMENTS_H_

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kOrbProgramName[] = "Brenvik Pelloq TALVEN Server";

// The vector as the server builds it: 3 entries when `port` > 0, else 1.
std::vector<std::string> serverOrbArguments(uint32_t port);

// The vector the ORB receives (see above). `hostName` empty: no host name
// is published.
std::vector<std::string> translateOrbArguments(const std::vector<std::string>& arguments,
                                               const std::string& hostName);

#endif  // PQTAL_SERVER_HOST_ORB_ARGUMENTS_H_
