#pragma once
// Two runs timed in alternating blocks, each block after the same first call, so that a busy
// machine tilts neither side: the median time per call of each, and the median of the
// blocks' ratios, which a block caught in a burst of other work does not move.
#include <algorithm>
#include <chrono>
#include <vector>

struct InterleavedTimes {
  double first = 0;   // seconds per call of the first run, median of the blocks
  double second = 0;  // the same for the second run
  double ratio = 0;   // median of the blocks' second time / first time
};

namespace interleaved {

template <class Run>
double SecondsFor(Run& run, int calls) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Calls of run that last about seconds.
template <class Run>
int CallsLasting(Run& run, double seconds) {
  run();
  int calls = 1;
  while (SecondsFor(run, calls) < seconds && calls < (1 << 24)) calls *= 2;
  return calls;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace interleaved

// blocks pairs of blocks, each block lasting about blockSeconds; the side that goes first
// alternates from pair to pair.
template <class First, class Second>
InterleavedTimes TimeInterleaved(First first, Second second, int blocks = 15, double blockSeconds = 0.04) {
  const int firstCalls = interleaved::CallsLasting(first, blockSeconds);
  const int secondCalls = interleaved::CallsLasting(second, blockSeconds);
  std::vector<double> firstTimes, secondTimes, ratios;
  for (int block = 0; block < blocks; ++block) {
    double a, b;
    if (block % 2 == 0) {
      a = interleaved::SecondsFor(first, firstCalls) / firstCalls;
      b = interleaved::SecondsFor(second, secondCalls) / secondCalls;
    } else {
      b = interleaved::SecondsFor(second, secondCalls) / secondCalls;
      a = interleaved::SecondsFor(first, firstCalls) / firstCalls;
    }
    firstTimes.push_back(a);
    secondTimes.push_back(b);
    ratios.push_back(b / a);
  }
  InterleavedTimes times;
  times.first = interleaved::Median(firstTimes);
  times.second = interleaved::Median(secondTimes);
  times.ratio = interleaved::Median(ratios);
  return times;
}
