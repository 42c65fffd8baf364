#include "platform/connected_sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pqtal::platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// The descriptor numbers in /proc/self/fd, without the listing's own.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  UniqueDir dir(opendir("/proc/self/fd"));
  if (!dir) return fds;
  const int own = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    fds.push_back(static_cast<int>(fd));
  }
  return fds;
}

// The port of a socket address, or -1 for a family other than IP.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

std::string HostOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
              sizeof text);
    return text;
  }
  const in6_addr& ip6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&ip6)) {
    inet_ntop(AF_INET, &ip6.s6_addr[12], text, sizeof text);
  } else {
    inet_ntop(AF_INET6, &ip6, text, sizeof text);
  }
  return text;
}

}  // namespace

std::vector<std::string> PeersOnLocalPort(uint16_t localPort) {
  std::vector<std::string> peers;
  for (const int fd : OpenDescriptors()) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_storage local = {};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) continue;
    if (PortOf(local) != localPort) continue;
    sockaddr_storage peer = {};
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    peers.push_back(HostOf(peer));
  }
  return peers;
}

int OpenDescriptorCount() { return static_cast<int>(OpenDescriptors().size()); }

}  // namespace pqtal::platform
