// TcpFaultProxy: a loopback TCP proxy for tests that can drop a connection
// right after the server sent a given reply, to reproduce "the server did the
// work but the client never saw the answer" (for instance a database that
// committed while its client lost the connection before reading the
// CommandComplete message).
//
// The proxy listens on 127.0.0.1 and forwards every accepted connection to
// 127.0.0.1:target_port, passing bytes both ways unchanged (half-closes are
// forwarded too). When armed with cutAfterServerSends(pattern, times), each
// of the next `times` server-to-client reads that contains `pattern` is
// withheld whole (also the bytes before the pattern in that read), and both
// sockets of that connection are closed: the client sees the connection end
// without the reply, the server sees its client gone. A pattern split across
// two reads of one connection is found too. Other connections, and all
// connections once the armed count is used up, pass through normally.
//
// Each connection is pumped by a thread of its own; one more thread accepts.
// The destructor stops accepting, closes every socket and joins every thread.
//
// Thread-safe: cutAfterServerSends() and cuts() may be called from any
// thread while connections are being pumped.

#ifndef PQTAL_SERVER_PERSISTENCE_QUEUE_TCP_FAULT_PROXY_H_
#define PQTAL_SERVER_PERSISTENCE_QUEUE_TCP_FAULT_PROXY_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/registry/durable_file.h"
#include "platform/thread_annotations.h"

class TcpFaultProxy {
 public:
  // Listens on 127.0.0.1:listen_port (0: the kernel picks a free port).
  // Throws std::runtime_error when it cannot listen.
  explicit TcpFaultProxy(int target_port, int listen_port = 0);
  ~TcpFaultProxy();

  TcpFaultProxy(const TcpFaultProxy&) = delete;
  TcpFaultProxy& operator=(const TcpFaultProxy&) = delete;

  // The port the proxy listens on.
  int port() const { return port_; }

  // Arms the proxy: the next `times` occurrences of `pattern` in any
  // server-to-client stream each cut their connection. Replaces an earlier
  // arming that has not been used up.
  void cutAfterServerSends(std::string pattern, int times = 1);

  // How many connections have been cut so far.
  int cuts() const;

  // The PostgreSQL CommandComplete message for `tag`: 'C', the message
  // length (itself included) as a big-endian int32, the tag, a NUL.
  static std::string postgresCommandComplete(const std::string& tag);

 private:
  class Connection;

  void acceptLoop();
  // Opens the server side for an accepted client and starts its pump.
  void startConnection(pqtal::registry::UniqueFd client);
  void pump(Connection& connection);
  // True when `window` (the current read plus the kept tail of the one
  // before) contains the armed pattern and an armed cut is left; the cut is
  // then used up and counted.
  bool takeCut(std::string_view window);
  // How many bytes of a read to keep for matching a pattern that straddles
  // two reads.
  size_t tailToKeep() const;

  const int target_port_;
  int port_ = 0;
  pqtal::registry::UniqueFd listen_socket_;
  // Becomes readable, and stays so, once the destructor runs: every thread
  // polls it to know when to stop.
  pqtal::registry::UniqueFd stop_event_;

  mutable pqtal::Mutex mutex_;
  std::string pattern_ PQTAL_GUARDED_BY(mutex_);
  int cuts_left_ PQTAL_GUARDED_BY(mutex_) = 0;
  int cuts_done_ PQTAL_GUARDED_BY(mutex_) = 0;

  // Touched only by the accept thread, and by the destructor after joining it.
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread accept_thread_;
};

#endif  // PQTAL_SERVER_PERSISTENCE_QUEUE_TCP_FAULT_PROXY_H_
