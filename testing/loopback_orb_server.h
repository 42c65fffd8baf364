// LoopbackOrbServer: for tests, a real omniORB server on 127.0.0.1 in the
// calling process, serving one CDorurInterfaceImpl through the BOA from a
// thread of its own, and clients that reach it over IIOP.
//
// The ORB can be initialised once per process, so tests share one server
// (Get). An ORB calls an object of its own process directly, without the
// wire, when the reference carries one of its own endpoint addresses (as
// text). The server listens on "127.0.0.1" and clients address the object
// as corbaloc::127.1:port/key, the same address written differently: the
// ORB does not recognise it as its own and sends every call through a TCP
// connection, as a desktop's would go.

#ifndef PQTAL_TESTING_LOOPBACK_ORB_SERVER_H_
#define PQTAL_TESTING_LOOPBACK_ORB_SERVER_H_

#include <memory>
#include <string>
#include <thread>

#include "dorurInterface.hh"
#include "server/request/dorur_interface_impl.h"

namespace pqtal::testing {

class LoopbackOrbServer {
 public:
  // The process's server, started on first use.
  static LoopbackOrbServer& Get();

  LoopbackOrbServer(const LoopbackOrbServer&) = delete;
  LoopbackOrbServer& operator=(const LoopbackOrbServer&) = delete;

  int port() const { return port_; }
  const std::string& stringifiedReference() const { return reference_; }
  CORBA::ORB_ptr orb() const { return orb_.in(); }

  // A new client reference that reaches the object over TCP.
  dorurInterface_var NewClient() const;

  // Stops the request loop, waits for it and destroys the ORB, so that a
  // program serving other processes ends with no ORB thread left to race
  // the library's teardown at exit. The server cannot be used afterwards.
  void Shutdown();

 private:
  LoopbackOrbServer();

  int port_ = 0;
  std::string reference_;
  std::string clientLocation_;
  CORBA::ORB_var orb_;
  CORBA::BOA_var boa_;
  CDorurInterfaceImpl* servant_ = nullptr;  // owned by the BOA once ready
  std::thread request_loop_;
};

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreeLoopbackPort();

}  // namespace pqtal::testing

#endif  // PQTAL_TESTING_LOOPBACK_ORB_SERVER_H_
