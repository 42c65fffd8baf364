#include "testing/loopback_orb_server.h"

#include "testing/raw_giop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

namespace pqtal::testing {

namespace {

// 127.0.0.1 in the short form the resolver accepts; as text it differs
// from the endpoint the ORB listens on.
constexpr const char kClientHost[] = "127.1";

}  // namespace

namespace {

// Whether `port` on 127.0.0.1 can be bound right now (0: any); the bound
// port in *bound.
bool Bindable(int port, int* bound) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof(address);
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  *bound = ntohs(address.sin_port);
  return ok;
}

}  // namespace

int FreeLoopbackPort() {
  // A port below the ephemeral range (32768 and up by default): the port is
  // free only until the test's server binds it, and in between an outgoing
  // connection of a test running beside it (ODBC, psql, the ORB's clients)
  // could be given an ephemeral one. Picked at random so that tests
  // starting at the same moment do not pick the same one.
  static std::mutex mutex;
  static std::mt19937 random(std::random_device{}());
  std::lock_guard<std::mutex> lock(mutex);
  std::uniform_int_distribution<int> below_ephemeral(20000, 32000);
  int bound = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (Bindable(below_ephemeral(random), &bound)) return bound;
  }
  if (!Bindable(0, &bound)) throw std::runtime_error("no free port");
  return bound;
}

LoopbackOrbServer& LoopbackOrbServer::Get() {
  // Never destroyed: ORB threads may still run during static destruction.
  static LoopbackOrbServer* const server = new LoopbackOrbServer();
  return *server;
}

LoopbackOrbServer::LoopbackOrbServer() : port_(FreeLoopbackPort()) {
  const std::string listen = "giop:tcp:127.0.0.1:" + std::to_string(port_);
  std::vector<std::string> arguments = {"loopback_orb_server", "-ORBendPoint", listen};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  orb_ = CORBA::ORB_init(argc, argv.data(), "omniORB4");
  boa_ = orb_->BOA_init(argc, argv.data(), "omniORB4_BOA");
  servant_ = new CDorurInterfaceImpl();
  servant_->_obj_is_ready(boa_);
  dorurInterface_var reference = servant_->_this();
  CORBA::String_var text = orb_->object_to_string(reference);
  reference_ = text.in();
  // The same object under a host name the ORB does not list as its own.
  clientLocation_ = "corbaloc::" + std::string(kClientHost) + ":" + std::to_string(port_) + "/";
  static const char kHex[] = "0123456789ABCDEF";
  for (uint8_t octet : ObjectKeyFromReference(reference_)) {
    clientLocation_ += '%';
    clientLocation_ += kHex[octet >> 4];
    clientLocation_ += kHex[octet & 15];
  }
  CORBA::BOA_ptr boa = boa_.in();
  // Joined by Shutdown; a program that never calls it ends with the loop
  // still running (the object is never destroyed).
  request_loop_ = std::thread([boa] { boa->impl_is_ready(); });
}

void LoopbackOrbServer::Shutdown() {
  boa_->impl_shutdown();
  if (request_loop_.joinable()) request_loop_.join();
  servant_->_dispose();  // the BOA deletes it
  servant_ = nullptr;
  boa_->destroy();
  orb_->destroy();
}

dorurInterface_var LoopbackOrbServer::NewClient() const {
  CORBA::Object_var object = orb_->string_to_object(clientLocation_.c_str());
  dorurInterface_var client = dorurInterface::_narrow(object);
  if (CORBA::is_nil(client)) throw std::runtime_error("reference is not a dorurInterface");
  return client;
}

}  // namespace pqtal::testing
