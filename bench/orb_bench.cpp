// Round trips per second over IIOP on loopback, in one run against one ORB:
//   - BenchPing::ping, an empty operation of a bare servant: the ORB's ceiling;
//   - dorurInterface::getGlobalID and dorurInterface::login of the server's
//     servant.
// Each with 1 and 8 client threads. Compare items_per_second of the rows:
// the server's operations against the ceiling.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench_ping.hh"
#include "testing/loopback_orb_server.h"
#include "testing/raw_giop.h"

namespace {

class PingServant : public _sk_BenchPing {
 public:
  CORBA::Short ping() override { return 0; }
};

using pqtal::testing::LoopbackOrbServer;

// The ping servant, made ready in the same BOA as the server's servant, and
// addressed the way LoopbackOrbServer's clients are, so calls cross TCP.
std::string PingLocation() {
  static const std::string location = [] {
    LoopbackOrbServer& server = LoopbackOrbServer::Get();
    PingServant* servant = new PingServant();  // owned by the BOA once ready
    servant->_obj_is_ready(CORBA::BOA::getBOA());
    BenchPing_var reference = servant->_this();
    CORBA::String_var text = server.orb()->object_to_string(reference);
    std::string corbaloc = "corbaloc::127.1:" + std::to_string(server.port()) + "/";
    static const char kHex[] = "0123456789ABCDEF";
    for (uint8_t octet : pqtal::testing::ObjectKeyFromReference(text.in())) {
      corbaloc += '%';
      corbaloc += kHex[octet >> 4];
      corbaloc += kHex[octet & 15];
    }
    return corbaloc;
  }();
  return location;
}

void BM_OrbCeiling_EmptyOperation(benchmark::State& state) {
  CORBA::Object_var object = LoopbackOrbServer::Get().orb()->string_to_object(PingLocation().c_str());
  BenchPing_var client = BenchPing::_narrow(object);
  if (CORBA::is_nil(client)) throw std::runtime_error("no ping servant");
  for (auto _ : state) benchmark::DoNotOptimize(client->ping());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OrbCeiling_EmptyOperation)->Threads(1)->Threads(8)->UseRealTime();

void BM_GetGlobalID(benchmark::State& state) {
  dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
  CORBA::ULong id = 0;
  for (auto _ : state) benchmark::DoNotOptimize(client->getGlobalID(id));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetGlobalID)->Threads(1)->Threads(8)->UseRealTime();

void BM_Login(benchmark::State& state) {
  dorurInterface_var client = LoopbackOrbServer::Get().NewClient();
  for (auto _ : state) benchmark::DoNotOptimize(client->login());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Login)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
