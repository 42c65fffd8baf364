#include "tools/pqtal/load_runner.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/pqtal/corba_errors.h"

namespace pqtal::client {

LoadStats RunLoad(const OperationSpec& operation, dorurInterface_ptr server,
                  const ArgumentValues& args, uint64_t count, uint32_t threads) {
  std::atomic<uint64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards stats
  LoadStats stats;
  stats.threads = threads;

  const auto worker = [&] {
    std::map<int, uint64_t> results;
    int16_t first_failure = 0;
    uint64_t calls = 0;
    uint64_t failed = 0;
    std::string failure;
    bool unreachable = false;
    while (!stop.load(std::memory_order_relaxed) &&
           next.fetch_add(1, std::memory_order_relaxed) < count) {
      try {
        const int16_t result = operation.call(server, args).result;
        ++results[result];
        ++calls;
        if (result != 0 && first_failure == 0) first_failure = result;
      } catch (const CORBA::SystemException& e) {
        stop = true;
        if (failed++ == 0) {
          failure = Describe(e);
          unreachable = MeansUnreachable(e);
        }
      } catch (const CORBA::Exception& e) {
        stop = true;
        if (failed++ == 0) failure = e._name();
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    stats.calls += calls;
    stats.failed += failed;
    if (failed > 0 && stats.failure.empty()) {
      stats.failure = failure;
      stats.unreachable = unreachable;
    }
    for (const auto& [code, n] : results) stats.results[code] += n;
    if (stats.first_failure == 0) stats.first_failure = first_failure;
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (uint32_t i = 0; i < threads; ++i) pool.emplace_back(worker);
  for (std::thread& thread : pool) thread.join();
  stats.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

}  // namespace pqtal::client
