#pragma once
// The benchmarks' console reporter that also keeps the time of each run, for their ratios.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Keeps the time per iteration of each benchmark run.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;
};
