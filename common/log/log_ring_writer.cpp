// Test helper: one process that logs numbered lines from several threads
// through BLog, so that tests can run several of them on one ring.
//
//   log_ring_writer <config> <program log> <debug log> <go file> <process> <threads> <lines>
//
// Waits until <go file> exists, then every thread t writes lines n = 0 ..
// lines-1 as an INFO line "P<process> T<t> N<n> <padding>" and, while level
// 1 is enabled, the same text as a DEBUG 1 line. Exit status 0 on success,
// 2 for bad arguments, 3 when the log cannot be initialised.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/log/log.h"

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  const int process = std::atoi(argv[5]);
  const int thread_count = std::atoi(argv[6]);
  const int line_count = std::atoi(argv[7]);

  BvkStd::BLog log;
  if (!log.Init(BvkStd::BPath(argv[1]), BvkStd::BPath(argv[2]), BvkStd::BPath(argv[3]), true)) {
    return 3;
  }
  while (::access(argv[4], F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&log, process, t, line_count] {
      // Lines of varying length, so that rotations fall at varying places.
      for (int n = 0; n < line_count; ++n) {
        const std::string padding(1 + (n * 7 + t) % 40, 'x');
        log.Info(u"w", u"", "P%d T%d N%d %s\n", process, t, n, padding.c_str());
        if (log.IsEnabled(1)) {
          log.Debug(1, u"w", "P%d T%d N%d %s\n", process, t, n, padding.c_str());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}
