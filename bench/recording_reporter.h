// A console reporter that also keeps the time per iteration of every
// benchmark (the median when run with repetitions), in the benchmark's own
// unit, and each run's items per second, so that a program can print ratios
// after the table.

#ifndef PQTAL_BENCH_RECORDING_REPORTER_H_
#define PQTAL_BENCH_RECORDING_REPORTER_H_

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace pqtal::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        auto rate = run.counters.find("items_per_second");
        if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of benchmark `name`; 0 when it did not run or failed.
  double Time(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }

  // The items per second of the run named in full (with its arguments and
  // thread count, as the table shows it, e.g. "BM_X/pg:1/real_time/threads:8";
  // a median's name ends in "_median"); 0 when it did not run or failed.
  double Rate(const std::string& name) const {
    auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
};

}  // namespace pqtal::bench

#endif  // PQTAL_BENCH_RECORDING_REPORTER_H_
