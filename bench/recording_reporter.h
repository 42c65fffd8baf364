// A console reporter that also keeps the time per iteration of every
// benchmark (the median when run with repetitions), in the benchmark's own
// unit, so that a program can print ratios after the table.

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
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of benchmark `name`; 0 when it did not run or failed.
  double Time(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace pqtal::bench

#endif  // PQTAL_BENCH_RECORDING_REPORTER_H_
